/*
 * Takes a point down from the root to a view, converting at each ancestor from the outermost
 * inwards; the root itself needs no step.
 */
#include "ViewSearch.h"

#include <vector>

namespace ui {

Point pointFromRoot(const View& view, Point rootPoint) {
    std::vector<const View*> chain;
    for (const View* v = &view; v && v->superview(); v = v->superview())
        chain.push_back(v);
    Point p = rootPoint;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->convertPointFromSuperview(p);
    return p;
}

}  // namespace ui
