/*
 * Loads the widget's pictures from its bundle, resolving the path under the given device root and
 * reading the file again at each call.
 */
#include "views/WidgetResources.h"

#include <string>

namespace quibbet::WidgetResources {

ui::Image backgroundImage(const platform::DeviceRoot& root) {
    return ui::Image::imageWithContentsOfFile(
        root.resolve(std::string(kBundle) + "/WeeAppBackground.png"));
}

ui::Image signalImage(const platform::DeviceRoot& root) {
    return ui::Image::imageWithContentsOfFile(root.resolve(std::string(kBundle) + "/signal.png"));
}

}  // namespace quibbet::WidgetResources
