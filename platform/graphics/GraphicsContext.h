#pragma once

#include <cairo.h>

#include "Color.h"
#include "Geometry.h"

namespace graphics {

// The drawing context a view paints into: path drawing with the meaning of
// the phone's 2D graphics API, over a cairo_t that it holds a reference to.
class GraphicsContext {
  public:
    // Takes a reference of its own to `cr`.
    explicit GraphicsContext(cairo_t* cr);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    void saveGState();
    void restoreGState();
    void setShouldAntialias(bool antialias);

    void beginPath();
    void moveToPoint(double x, double y);
    // From the current point, a straight line to the first tangent point and
    // then an arc of `radius` tangent to both the line from the current point
    // to (x1, y1) and the line from (x1, y1) to (x2, y2). Degenerate corners
    // (collinear points, zero radius) give a line to (x1, y1).
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(const Rect& rect);
    void closePath();

    void setLineWidth(double width);
    void setStrokeColor(const Color& color);
    void setFillColor(const Color& color);
    void strokePath();
    void fillPath();
    void fillRect(const Rect& rect);

    cairo_t* cairo() const { return cr_; }

  private:
    cairo_t* cr_;
    Color strokeColor_ = Color::blackColor();
    Color fillColor_ = Color::blackColor();
};

}  // namespace graphics
