#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/NSObject.h"
#include "graphics/Color.h"
#include "graphics/Geometry.h"
#include "graphics/GraphicsContext.h"

namespace ui {

using graphics::Color;
using graphics::Point;
using graphics::Rect;
using graphics::Size;

// Autoresizing: which margins and sizes follow a change of the superview's size.
enum AutoresizingMask : unsigned {
    ViewAutoresizingNone = 0,
    ViewAutoresizingFlexibleLeftMargin = 1,
    ViewAutoresizingFlexibleWidth = 2,
    ViewAutoresizingFlexibleRightMargin = 4,
    ViewAutoresizingFlexibleTopMargin = 8,
    ViewAutoresizingFlexibleHeight = 16,
    ViewAutoresizingFlexibleBottomMargin = 32,
};

class RecordedContents;
class DumpWriter;

// A rectangle of the screen and the root of the view toolkit: a frame in its
// superview's coordinates, bounds of its own, and subviews it owns (strong
// references) in back-to-front order. A view paints in drawRect, which the
// view system calls before the view is first shown and after every
// setNeedsDisplay; what it painted is kept until the next pass.
class View : public platform::NSObject, public std::enable_shared_from_this<View> {
  public:
    explicit View(const Rect& frame = {});
    ~View() override;

    virtual std::string className() const { return "UIView"; }

    // An optional name that says which view of a tree this is ("title",
    // "monthCard"), for dumps and for those who look views up; empty when
    // none was given. It changes nothing on screen.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    const Rect& frame() const { return frame_; }
    virtual void setFrame(const Rect& frame);
    // The view's own coordinate space: its origin, and the frame's size (the
    // other way round when the view is turned a quarter, since the frame is
    // what the turned view covers in its superview).
    Rect bounds() const;
    virtual void setBounds(const Rect& bounds);

    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    // Adds `view` in front of all others, taking it from its old superview.
    void addSubview(const std::shared_ptr<View>& view);
    void removeFromSuperview();
    void sendSubviewToBack(const std::shared_ptr<View>& view);
    void bringSubviewToFront(const std::shared_ptr<View>& view);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    const Color& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const Color& color);
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    // A rotation of the view about its centre (the action sheet's transform).
    double rotationRadians() const { return rotationRadians_; }
    void setRotationRadians(double radians);
    bool isQuarterTurned() const;
    // A point of the superview's coordinates in this view's bounds.
    Point convertPointFromSuperview(Point point) const;

    // Asks for a draw pass before the view is shown next.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    // Something of this view or below it must be shown anew.
    bool needsRender() const { return needsRender_; }
    // This view's own rectangle must be shown anew (its contents, its
    // place or its list of subviews changed).
    bool ownRectIsDirty() const { return ownDirty_; }

    // The draw pass: paints into `context` in the view's own coordinates.
    virtual void drawRect(graphics::GraphicsContext& context, const Rect& rect);

    // Runs the draw passes the view system owes this view and its subviews,
    // those that a draw pass adds included.
    void displayIfNeeded();

    // Paints this view's own contents (not its subviews) at `scale`: the
    // recording of its last draw pass. Image views, labels and buttons paint
    // from their state instead.
    virtual void renderContents(cairo_t* cr, double scale);

    // The frontmost visible view at `point` (in this view's coordinates)
    // that takes touches; null when none does.
    virtual std::shared_ptr<View> hitTest(Point point);
    bool userInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }

    // A one-line summary of what the view shows, for a host's text output;
    // empty for views that have none (most of them).
    virtual std::string printLine() const { return {}; }

    // What this class adds to its entry in a view-tree dump.
    virtual void dumpProperties(DumpWriter& writer) const { (void)writer; }

    // Marks the view as rendered (after a frame was shown).
    void clearRenderFlags();

  protected:
    // Tells the ancestors that something below them must be shown anew.
    void setNeedsRender();
    virtual void didMoveToSuperview() {}

  private:
    void resizeSubviews(const Size& oldSize);
    void autoresize(const Size& oldSuperSize, const Size& newSuperSize);

    std::string name_;
    Rect frame_;
    Point boundsOrigin_;
    View* superview_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    bool hidden_ = false;
    Color backgroundColor_ = Color::clearColor();
    unsigned autoresizingMask_ = ViewAutoresizingNone;
    bool autoresizesSubviews_ = true;
    bool clipsToBounds_ = false;
    bool userInteractionEnabled_ = true;
    double rotationRadians_ = 0;
    bool needsDisplay_ = true;
    bool needsRender_ = true;
    bool ownDirty_ = true;
    std::unique_ptr<RecordedContents> contents_;
};

}  // namespace ui
