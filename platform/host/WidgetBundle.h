#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/ClassRegistry.h"
#include "foundation/NativeLibrary.h"

namespace host {

class BBWeeAppController;

// A widget bundle: its Info.plist names the executable and the principal
// class that the executable registers when it is loaded.
class WidgetBundle {
  public:
    explicit WidgetBundle(std::filesystem::path folder);

    // Reads Info.plist and loads the executable. False with error() set.
    bool load();
    // Creates the principal class's object; null with error() set when the
    // class is unknown or is no widget controller.
    std::shared_ptr<BBWeeAppController> createController(
        const platform::ProcessEnvironment& environment);

    const std::string& error() const { return error_; }
    const std::string& principalClass() const { return principalClass_; }

  private:
    std::filesystem::path folder_;
    std::string principalClass_;
    std::optional<platform::NativeLibrary> executable_;
    std::shared_ptr<platform::NSObject> principal_;
    std::string error_;
};

}  // namespace host
