#include "DeviceRoot.h"

#include <cstdlib>
#include <system_error>

#ifndef QUIBBET_STAGED_ROOT
#error "QUIBBET_STAGED_ROOT must name the build's staged device tree"
#endif

namespace platform {

namespace {

constexpr std::string_view kHomeAlias = "User";
constexpr std::string_view kHomeTarget = "var/mobile";

std::filesystem::path absoluteOrAsGiven(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

}  // namespace

DeviceRoot::DeviceRoot(std::filesystem::path root) : root_(absoluteOrAsGiven(root)) {}

std::filesystem::path DeviceRoot::stagedRoot() {
    return std::filesystem::path(QUIBBET_STAGED_ROOT);
}

DeviceRoot DeviceRoot::select(const std::optional<std::string>& commandLineRoot) {
    if (commandLineRoot && !commandLineRoot->empty())
        return DeviceRoot(*commandLineRoot);
    if (const char* fromEnvironment = std::getenv("QUIBBET_ROOT");
        fromEnvironment && *fromEnvironment)
        return DeviceRoot(fromEnvironment);
    return DeviceRoot(stagedRoot());
}

std::filesystem::path DeviceRoot::resolve(std::string_view devicePath) const {
    while (!devicePath.empty() && devicePath.front() == '/')
        devicePath.remove_prefix(1);

    std::string_view rest = devicePath;
    std::filesystem::path base = root_;
    if (rest.substr(0, kHomeAlias.size()) == kHomeAlias &&
        (rest.size() == kHomeAlias.size() || rest[kHomeAlias.size()] == '/')) {
        base /= kHomeTarget;
        rest.remove_prefix(kHomeAlias.size());
        while (!rest.empty() && rest.front() == '/')
            rest.remove_prefix(1);
    }
    return rest.empty() ? base : base / rest;
}

}  // namespace platform
