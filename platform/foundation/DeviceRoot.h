#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The directory that stands in for the phone's file system. Every fixed
// absolute path of the system ("/var/mobile/...", "/System/Library/...") is
// resolved below it; no other code spells a root.
class DeviceRoot {
  public:
    explicit DeviceRoot(std::filesystem::path root);

    // The root a program runs on: the command line's choice when there is
    // one, else $QUIBBET_ROOT when set and not empty, else the device tree
    // that the build staged (writable by the user who built it).
    static DeviceRoot select(const std::optional<std::string>& commandLineRoot = std::nullopt);

    // The build's staged device tree.
    static std::filesystem::path stagedRoot();

    const std::filesystem::path& root() const { return root_; }

    // Maps an absolute device path onto the root. "/User" is the phone's
    // alias of the mobile user's home and maps to "var/mobile". A relative
    // path is taken as relative to the device's "/".
    std::filesystem::path resolve(std::string_view devicePath) const;

  private:
    std::filesystem::path root_;
};

}  // namespace platform
