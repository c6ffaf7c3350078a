#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Where the running program's own modules lie (the presenters, the settings
// window, the chart): lib/quibbet/ beside its bin/ folder, in the build as in
// an installed tree, found from where the program is (/proc/self/exe), so
// that an installed tree can move.
std::filesystem::path programModulePath(std::string_view fileName);

}  // namespace platform
