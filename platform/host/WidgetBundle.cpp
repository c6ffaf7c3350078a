/*
 * Goes from a bundle folder to a live widget controller in two steps. load() reads the executable
 * and class names from Info.plist and maps the library, whose loading registers its classes.
 * createController() then asks the shared registry for the class by the stored name, so load()
 * must have succeeded first. Failures leave their text in error_.
 */
#include "WidgetBundle.h"

#include <dlfcn.h>

#include "BBWeeAppController.h"
#include "foundation/PropertyList.h"

namespace host {

namespace {

// A missing key and a value of another type both give an empty string, which load() treats as not
// named. libplist hands out an allocated copy, hence the free.
std::string stringValue(plist_t dictionary, const char* key) {
    plist_t node = platform::dictionaryValue(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char* raw = nullptr;
    plist_get_string_val(node, &raw);
    std::string value = raw ? raw : "";
    std::free(raw);
    return value;
}

// A bundle name, not a path: it must not lead out of the bundle.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

WidgetBundle::WidgetBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool WidgetBundle::load() {
    const auto infoFile = folder_ / "Info.plist";
    const platform::PlistPtr info = platform::readPropertyListDictionary(infoFile);
    if (!info) {
        error_ = "cannot read " + infoFile.string();
        return false;
    }
    const std::string executable =
        stringValue(static_cast<plist_t>(info.get()), "CFBundleExecutable");
    principalClass_ = stringValue(static_cast<plist_t>(info.get()), "NSPrincipalClass");
    if (!isPlainName(executable) || principalClass_.empty()) {
        error_ = infoFile.string() + " names no executable or no principal class";
        return false;
    }
    // Plug-ins stay loaded for the life of the process, like the platform's.
    executable_.emplace(folder_ / executable, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // RTLD_NOW resolves the functions while loading, so a missing symbol is reported here and not
    // in the middle of a later call.
    if (!executable_->isLoaded()) {
        error_ = executable_->errorText();
        return false;
    }
    return true;
}

std::shared_ptr<BBWeeAppController> WidgetBundle::createController(
    const platform::ProcessEnvironment& environment) {
    principal_ = platform::ClassRegistry::shared().create(principalClass_, environment);
    if (!principal_) {
        error_ = "the bundle registers no class named " + principalClass_;
        return nullptr;
    }
    // The cast shares ownership with principal_, so the object lives at least as long as the
    // bundle keeps it.
    auto controller = std::dynamic_pointer_cast<BBWeeAppController>(principal_);
    if (!controller)
        error_ = principalClass_ + " is no widget controller";
    return controller;
}

}  // namespace host
