#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The directories that stand in for the phone's file system. Every fixed
// absolute path of the system ("/var/mobile/...", "/System/Library/...") is
// resolved below them; no other code spells a root.
//
// Two bases: the read-only system part ("/System/...": bundles, the pane
// entry, the telephony library) and the writable rest ("/var/...", and
// "/User", the phone's alias of "/var/mobile"). A whole device root (a
// --root, $QUIBBET_ROOT, every test) is both at once.
class DeviceRoot {
  public:
    // One directory holding the whole device.
    explicit DeviceRoot(std::filesystem::path root);
    // "/System/..." below `systemBase`, everything else below `userBase`.
    DeviceRoot(std::filesystem::path systemBase, std::filesystem::path userBase);

    // The root a program runs on: the command line's choice when there is
    // one, else $QUIBBET_ROOT when set and not empty; each of them a whole
    // device root. Else the system part from where the program lies
    // (programSystemBase) and the writable part in the user's own data folder
    // (userDataBase), which is made, private to the user, when missing.
    static DeviceRoot select(const std::optional<std::string>& commandLineRoot = std::nullopt);

    // The folder holding the System/ tree that belongs to a program at
    // `executable`: the build's staged tree (bin/../device) when it runs
    // from the build, else the installed tree (bin/../lib/quibbet), found
    // from where the program is so that an installed tree can move. The
    // installed place when neither holds a System/ folder.
    static std::filesystem::path programSystemBase(const std::filesystem::path& executable);
    // The same for the running program (/proc/self/exe).
    static std::filesystem::path programSystemBase();

    // $XDG_DATA_HOME/quibbet when that is an absolute path, else
    // $HOME/.local/share/quibbet (the home from the password database when
    // HOME is unset). Empty when no home is known.
    static std::filesystem::path userDataBase();

    // The writable base (the whole root when one directory holds the device).
    const std::filesystem::path& root() const { return userBase_; }
    // The base of "/System/...".
    const std::filesystem::path& systemBase() const { return systemBase_; }

    // Maps an absolute device path onto its base. "/User" is the phone's
    // alias of the mobile user's home and maps to "var/mobile". A relative
    // path is taken as relative to the device's "/".
    std::filesystem::path resolve(std::string_view devicePath) const;

  private:
    std::filesystem::path systemBase_;
    std::filesystem::path userBase_;
};

}  // namespace platform
