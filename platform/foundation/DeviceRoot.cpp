#include "DeviceRoot.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "UniqueFd.h"

namespace platform {

namespace {

constexpr std::string_view kHomeAlias = "User";
constexpr std::string_view kHomeTarget = "var/mobile";
constexpr std::string_view kSystemFolder = "System";

std::filesystem::path absoluteOrAsGiven(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal();
}

// Whether `devicePath` (no leading slash) starts with the whole component
// `name`; on a match the rest, without its leading slashes, is left in it.
bool takeFirstComponent(std::string_view& devicePath, std::string_view name) {
    if (devicePath.substr(0, name.size()) != name ||
        (devicePath.size() != name.size() && devicePath[name.size()] != '/'))
        return false;
    devicePath.remove_prefix(name.size());
    while (!devicePath.empty() && devicePath.front() == '/')
        devicePath.remove_prefix(1);
    return true;
}

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir == '/')
        return found->pw_dir;
    return {};
}

// The user's data folder holds the history and the settings, so it is
// private: made with mode 0700 (the folders above it as usual), and one of
// the user's own that others may enter or read is closed again. A link at
// its place is followed by nothing here, and another user's folder is left.
void makePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (opened && ::fstat(opened.get(), &status) == 0 && status.st_uid == ::geteuid() &&
        (status.st_mode & 077) != 0)
        ::fchmod(opened.get(), 0700);
}

}  // namespace

DeviceRoot::DeviceRoot(std::filesystem::path root)
    : systemBase_(absoluteOrAsGiven(root)), userBase_(systemBase_) {}

DeviceRoot::DeviceRoot(std::filesystem::path systemBase, std::filesystem::path userBase)
    : systemBase_(absoluteOrAsGiven(systemBase)), userBase_(absoluteOrAsGiven(userBase)) {}

std::filesystem::path DeviceRoot::programSystemBase(const std::filesystem::path& executable) {
    const auto prefix = executable.parent_path().parent_path();
    const auto staged = prefix / "device";
    const auto installed = prefix / "lib" / "quibbet";
    std::error_code error;
    if (std::filesystem::is_directory(staged / kSystemFolder, error))
        return staged;
    return installed;
}

std::filesystem::path DeviceRoot::programSystemBase() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return programSystemBase(error ? std::filesystem::path("/proc/self/exe") : self);
}

std::filesystem::path DeviceRoot::userDataBase() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        return std::filesystem::path(data) / "quibbet";
    const auto home = homeFolder();
    return home.empty() ? home : home / ".local" / "share" / "quibbet";
}

DeviceRoot DeviceRoot::select(const std::optional<std::string>& commandLineRoot) {
    if (commandLineRoot && !commandLineRoot->empty())
        return DeviceRoot(*commandLineRoot);
    if (const char* fromEnvironment = std::getenv("QUIBBET_ROOT");
        fromEnvironment && *fromEnvironment)
        return DeviceRoot(fromEnvironment);
    auto userBase = userDataBase();
    if (userBase.empty())
        // No home to keep the history in: the working folder, visibly so.
        userBase = std::filesystem::path("quibbet-data");
    else
        makePrivateFolder(userBase);
    return DeviceRoot(programSystemBase(), userBase);
}

std::filesystem::path DeviceRoot::resolve(std::string_view devicePath) const {
    while (!devicePath.empty() && devicePath.front() == '/')
        devicePath.remove_prefix(1);

    std::string_view rest = devicePath;
    std::filesystem::path base = userBase_;
    if (takeFirstComponent(rest, kSystemFolder)) {
        base = systemBase_ / kSystemFolder;
    } else if (takeFirstComponent(rest, kHomeAlias)) {
        base /= kHomeTarget;
    }
    return rest.empty() ? base : base / rest;
}

}  // namespace platform
