// The entry of the widget's views module, which the plug-in loads from its
// bundle the first time the host asks for a view.

#include <type_traits>

#include "core/WidgetViews.h"
#include "views/CardViews.h"

extern "C" __attribute__((visibility("default"))) quibbet::WidgetViews* quibbetCreateCardViews(
    const quibbet::WidgetViewsContext* context) {
    return new quibbet::CardViews(*context);
}

// The loader calls it through the seam's type, by the seam's name.
static_assert(std::is_same_v<decltype(quibbetCreateCardViews), quibbet::CreateWidgetViewsFunction>);
