#pragma once

#include "core/WidgetBundle.h"
#include "foundation/DeviceRoot.h"
#include "ui/Image.h"

namespace quibbet {

// The pictures of the widget bundle, loaded afresh where they are used.
namespace WidgetResources {

inline constexpr const char* kBundle = kWidgetBundle;

ui::Image backgroundImage(const platform::DeviceRoot& root);
ui::Image signalImage(const platform::DeviceRoot& root);

}  // namespace WidgetResources

}  // namespace quibbet
