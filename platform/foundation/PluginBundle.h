#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ClassRegistry.h"
#include "NativeLibrary.h"

namespace platform {

// A plug-in bundle: its Info.plist names the executable and the principal
// class that the executable registers when it is loaded. Loaded plug-ins
// stay loaded for the life of the process.
class PluginBundle {
  public:
    explicit PluginBundle(std::filesystem::path folder);

    // Reads Info.plist and loads the executable. False with error() set.
    bool load();
    // A new object of the principal class; null with error() set.
    std::shared_ptr<NSObject> createPrincipal(const ProcessEnvironment& environment);

    const std::string& error() const { return error_; }
    const std::string& principalClass() const { return principalClass_; }
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::string principalClass_;
    std::optional<NativeLibrary> executable_;
    std::string error_;
};

}  // namespace platform
