/*
 * Turns the render flags of a view tree into a short list of rectangles to repaint, in the root's
 * coordinates. A recursive walk carries the coordinate offset and the visible clip down the tree
 * and appends raw rectangles; the entry point then drops the empty ones and merges the rest until
 * no pair overlaps. The walk only reads the views.
 */
#include "DirtyRegion.h"

#include <algorithm>

namespace ui {

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    if (x1 <= x0 || y1 <= y0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

bool overlaps(const Rect& a, const Rect& b) {
    // Strict comparisons, so rectangles that merely share an edge stay separate: x spans 0 to 10
    // and 10 to 20 do not overlap.
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

Rect unite(const Rect& a, const Rect& b) {
    const double x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    return {x0, y0, std::max(a.maxX(), b.maxX()) - x0, std::max(a.maxY(), b.maxY()) - y0};
}

// `offset` turns the superview's bounds coordinates into the root's;
// `clip` is what the clipping ancestors leave visible, in the root's.
void collect(const View& view,
             Point offset,
             const Rect& clip,
             bool isRoot,
             std::vector<Rect>& out) {
    // An unflagged view prunes its whole subtree, so a dirty view is found only if all its
    // ancestors are flagged too.
    if (!view.needsRender())
        return;
    const Rect frame = view.frame();
    const Rect covered =
        isRoot ? Rect{0, 0, frame.width, frame.height}
               : Rect{offset.x + frame.x, offset.y + frame.y, frame.width, frame.height};
    if (view.rotationRadians() != 0) {
        // A turned view (the action sheet) repaints all it covers.
        out.push_back(covered);
        return;
    }
    if (view.ownRectIsDirty())
        out.push_back(intersect(covered, clip));
    // Tested after the view's own rectangle is added, so hiding a view still repaints its place
    // while its subviews are skipped.
    if (view.isHidden())
        return;
    const Rect bounds = view.bounds();
    // Child frames are in this view's bounds space, so the bounds origin is subtracted. A view at
    // x 20 scrolled to bounds x 320 gives an inner x of -300, and its child at x 320 lands at 20.
    const Point inner{covered.x - bounds.x, covered.y - bounds.y};
    const Rect innerClip = view.clipsToBounds() ? intersect(clip, covered) : clip;
    for (const auto& child : view.subviews())
        collect(*child, inner, innerClip, false, out);
}

}  // namespace

std::vector<Rect> collectDirtyRects(const View& root) {
    std::vector<Rect> rects;
    const Rect everything{-1e6, -1e6, 2e6, 2e6};
    collect(root, {0, 0}, everything, true, rects);
    rects.erase(std::remove_if(rects.begin(), rects.end(),
                               [](const Rect& r) { return r.width <= 0 || r.height <= 0; }),
                rects.end());
    // Merge overlapping rectangles until none overlap.
    for (bool merged = true; merged;) {
        merged = false;
        // A union can reach a rectangle already passed over, so each merge restarts the scan.
        // Every merge removes one rectangle, which makes the loop end.
        for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < rects.size(); ++j) {
                if (overlaps(rects[i], rects[j])) {
                    rects[i] = unite(rects[i], rects[j]);
                    rects.erase(rects.begin() + static_cast<long>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    return rects;
}

double areaOf(std::vector<Rect> rects) {
    double area = 0;
    for (const Rect& r : rects)
        area += r.width * r.height;
    return area;
}

}  // namespace ui
