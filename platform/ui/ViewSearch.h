#pragma once

#include <functional>
#include <memory>

#include "View.h"

namespace ui {

// The first view at or below `root` (depth first, back to front) that is a
// T and that `match` takes (any T without one); null when none is.
template <typename T>
std::shared_ptr<T> findView(const std::shared_ptr<View>& root,
                            const std::function<bool(const T&)>& match = nullptr) {
    if (!root)
        return nullptr;
    if (auto typed = std::dynamic_pointer_cast<T>(root); typed && (!match || match(*typed)))
        return typed;
    for (const auto& child : root->subviews())
        if (auto found = findView<T>(child, match))
            return found;
    return nullptr;
}

// `view` or the nearest of its ancestors that is a T; null when none is.
template <typename T>
std::shared_ptr<T> enclosingView(const std::shared_ptr<View>& view) {
    for (View* v = view.get(); v; v = v->superview())
        if (auto typed = std::dynamic_pointer_cast<T>(v->shared_from_this()))
            return typed;
    return nullptr;
}

// A point of the root's coordinates in `view`'s bounds.
Point pointFromRoot(const View& view, Point rootPoint);

}  // namespace ui
