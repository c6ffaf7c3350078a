// The entry of the widget's views module, which the plug-in loads from its
// bundle the first time the host asks for a view.

#include "views/CardViews.h"
#include "core/WidgetBundle.h"

extern "C" __attribute__((visibility("default"))) quibbet::WidgetViews* quibbetCreateCardViews(
    const quibbet::WidgetViewsContext* context) {
    return new quibbet::CardViews(*context);
}
