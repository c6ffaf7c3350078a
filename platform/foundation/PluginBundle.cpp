/*
 * Loads a plug-in in two steps: load() reads the names from Info.plist and opens the executable,
 * then createPrincipal() asks the shared class registry for an object of the principal class. The
 * order matters, because the class is registered by the executable as it loads. Failures in either
 * step leave their reason in error_.
 */
#include "PluginBundle.h"

#include "PropertyList.h"

namespace platform {

namespace {

// A file name, not a path: the executable must lie in the bundle itself.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

PluginBundle::PluginBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool PluginBundle::load() {
    const auto infoFile = folder_ / "Info.plist";
    const PlistPtr info = readPropertyListDictionary(infoFile);
    if (!info) {
        error_ = "cannot read " + infoFile.string();
        return false;
    }
    const std::string executable =
        stringForKey(static_cast<plist_t>(info.get()), "CFBundleExecutable");
    principalClass_ = stringForKey(static_cast<plist_t>(info.get()), "NSPrincipalClass");
    // Checked before anything is opened: a name such as "../other" would lead out of the folder. A
    // missing key arrives here as an empty string.
    if (!isPlainName(executable) || principalClass_.empty()) {
        error_ = infoFile.string() + " names no executable or no principal class";
        return false;
    }
    // Built in place inside the optional; all references are resolved now, so a broken module
    // fails here rather than at a later call.
    executable_.emplace(folder_ / executable,
                        NativeLibrary::Options{NativeLibrary::kPlugin, NativeLibrary::kNow});
    if (!executable_->isLoaded()) {
        error_ = executable_->errorText();
        return false;
    }
    return true;
}

std::shared_ptr<NSObject> PluginBundle::createPrincipal(const ProcessEnvironment& environment) {
    auto principal = ClassRegistry::shared().create(principalClass_, environment);
    if (!principal)
        error_ = "the bundle registers no class named " + principalClass_;
    return principal;
}

}  // namespace platform
