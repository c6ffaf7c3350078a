#pragma once

namespace quibbet {

// The widget bundle below the device root, and the files in it that code
// reaches by name.
inline constexpr const char* kWidgetBundle = "/System/Library/WeeAppPlugins/quibbet.bundle";
inline constexpr const char* kViewsModuleName = "quibbetViews";

}  // namespace quibbet
