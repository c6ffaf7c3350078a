#pragma once

#include <string>

#include "core/WidgetViews.h"

namespace quibbet {

// A factory that loads the views module from the widget bundle on its first
// call and makes the views with it from then on. The module stays loaded:
// the drawing libraries it brings cannot be unloaded. When the module cannot
// be loaded, every call gives an empty view half and `error` says why.
WidgetViewsFactory viewsFromBundle(const platform::DeviceRoot& root,
                                   std::shared_ptr<std::string> error = nullptr);

}  // namespace quibbet
