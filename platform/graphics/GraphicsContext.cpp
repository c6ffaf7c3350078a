/*
 * Translates path drawing calls into cairo calls on a context it holds a reference to. Path calls
 * build up cairo's current path, which stroking or filling then paints and clears. The two colours
 * are kept here and handed to cairo only at that moment, because cairo has a single source for
 * both.
 */
#include "GraphicsContext.h"

#include <cmath>

namespace graphics {

namespace {

void setSource(cairo_t* cr, const Color& color) {
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
}

}  // namespace

GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cairo_reference(cr)) {}

GraphicsContext::~GraphicsContext() {
    cairo_destroy(cr_);
}

void GraphicsContext::saveGState() {
    cairo_save(cr_);
}

void GraphicsContext::restoreGState() {
    cairo_restore(cr_);
}

void GraphicsContext::setShouldAntialias(bool antialias) {
    cairo_set_antialias(cr_, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void GraphicsContext::beginPath() {
    cairo_new_path(cr_);
}

void GraphicsContext::moveToPoint(double x, double y) {
    cairo_move_to(cr_, x, y);
}

void GraphicsContext::addArcToPoint(double x1, double y1, double x2, double y2, double radius) {
    // Without a current point the path starts at the corner itself, which makes the first edge
    // zero long and ends in the plain line below.
    if (!cairo_has_current_point(cr_))
        cairo_move_to(cr_, x1, y1);
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(cr_, &x0, &y0);

    // Unit vectors from the corner towards both ends.
    const double ax = x0 - x1, ay = y0 - y1;
    const double bx = x2 - x1, by = y2 - y1;
    const double lengthA = std::hypot(ax, ay);
    const double lengthB = std::hypot(bx, by);
    const double cross = ax * by - ay * bx;
    // The cross product is both lengths times the sine of the angle, so scaling the limit by the
    // lengths makes it a test of the angle alone. Past this check the angle lies strictly between
    // 0 and pi, and the divisions below have non-zero divisors.
    if (!(radius > 0) || lengthA == 0 || lengthB == 0 ||
        std::fabs(cross) < 1e-12 * lengthA * lengthB) {
        cairo_line_to(cr_, x1, y1);
        return;
    }
    const double ux = ax / lengthA, uy = ay / lengthA;
    const double vx = bx / lengthB, vy = by / lengthB;

    // The angle at the corner, and how far from it the arc touches each edge.
    const double cosTheta = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    // From (0,0) around (10,0) to (10,10) with radius 2, theta is 90 degrees and the tangent
    // distance 2: the arc runs from (8,0) to (10,2) around the centre (8,2).
    const double theta = std::acos(cosTheta);
    const double tangentDistance = radius / std::tan(theta / 2);
    const double t1x = x1 + ux * tangentDistance, t1y = y1 + uy * tangentDistance;
    const double t2x = x1 + vx * tangentDistance, t2y = y1 + vy * tangentDistance;

    // The centre lies on the bisector, radius / sin(theta/2) from the corner.
    const double bisX = ux + vx, bisY = uy + vy;
    const double bisLength = std::hypot(bisX, bisY);
    const double centreDistance = radius / std::sin(theta / 2);
    const double cx = x1 + bisX / bisLength * centreDistance;
    const double cy = y1 + bisY / bisLength * centreDistance;

    cairo_line_to(cr_, t1x, t1y);
    // Both angles are seen from the centre, -90 and 0 degrees in that example. Its cross product
    // is -100, so cairo_arc sweeps the short way through increasing angles.
    const double start = std::atan2(t1y - cy, t1x - cx);
    const double end = std::atan2(t2y - cy, t2x - cx);
    // Turning from edge A to edge B: clockwise on screen (y down) when the
    // corner turns right.
    if (cross < 0)
        cairo_arc(cr_, cx, cy, radius, start, end);
    else
        cairo_arc_negative(cr_, cx, cy, radius, start, end);
}

void GraphicsContext::addRect(const Rect& rect) {
    cairo_rectangle(cr_, rect.x, rect.y, rect.width, rect.height);
}

void GraphicsContext::closePath() {
    cairo_close_path(cr_);
}

void GraphicsContext::setLineWidth(double width) {
    cairo_set_line_width(cr_, width);
}

void GraphicsContext::setStrokeColor(const Color& color) {
    strokeColor_ = color;
}

void GraphicsContext::setFillColor(const Color& color) {
    fillColor_ = color;
}

void GraphicsContext::strokePath() {
    setSource(cr_, strokeColor_);
    cairo_stroke(cr_);
}

void GraphicsContext::fillPath() {
    setSource(cr_, fillColor_);
    cairo_fill(cr_);
}

// Starts a new path, so one still under construction is lost.
void GraphicsContext::fillRect(const Rect& rect) {
    beginPath();
    addRect(rect);
    fillPath();
}

}  // namespace graphics
