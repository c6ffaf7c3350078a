// Registers the pane's controller class when the settings program loads the bundle.

#include "foundation/ClassRegistry.h"
#include "quibbetprefsController.h"

namespace {

constexpr const char* kBundle = "/System/Library/PreferenceBundles/quibbetprefs.bundle";

const bool registered = platform::ClassRegistry::shared().registerClass(
    quibbetprefs::quibbetprefsController::kClassName,
    [](const platform::ProcessEnvironment& process) {
        return std::make_shared<quibbetprefs::quibbetprefsController>(
            process.root.resolve(kBundle));
    });

}  // namespace
