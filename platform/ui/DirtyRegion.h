#pragma once

#include <vector>

#include "View.h"

namespace ui {

// What of a view tree must be painted again since it was last shown, in
// the root's coordinates. Every view below a flagged path (needsRender)
// whose own rectangle is dirty gives its frame, cut to what its clipping
// ancestors let show (a hidden view too: where it stood must be painted
// over); a turned view (the action sheet) gives all it covers, uncut, and
// nothing of its subviews. Empty rectangles are dropped, and rectangles
// that overlap are replaced by the smallest one holding both until none
// overlap, so the result may cover more than what changed but never less,
// and painting each rectangle once paints no pixel twice. An unchanged tree
// gives none. The flags are left as they are (clearRenderFlags after the
// frame is shown).
std::vector<Rect> collectDirtyRects(const View& root);

// The summed area of `rects` in square points. Overlaps count twice, so
// it is the painted area only for rectangles that do not overlap, as
// collectDirtyRects gives them.
double areaOf(std::vector<Rect> rects);

}  // namespace ui
