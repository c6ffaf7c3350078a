#pragma once

#include <vector>

#include "View.h"

namespace ui {

// Where a view tree changed since it was last shown: the rectangles (in the
// root's coordinates, clipped by the views that clip) of every view whose
// own rectangle is dirty. Only those need painting again.
std::vector<Rect> collectDirtyRects(const View& root);

// The area of the rectangles' union in points, counting overlaps once
// (rectangles are merged where they overlap).
double areaOf(std::vector<Rect> rects);

}  // namespace ui
