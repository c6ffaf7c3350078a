// Registers the widget's controller class when the host loads the plug-in.

#include "core/ViewsModuleLoader.h"
#include "core/quibbetController.h"

namespace {

#ifdef QUIBBET_ALLOW_DEBUGGER
constexpr bool kRefuseDebugger = false;
#else
// Makes init clear the process's dumpable flag, which keeps unprivileged debuggers from attaching
// and also stops core dumps.
constexpr bool kRefuseDebugger = true;
#endif

// The call is the initialiser of a namespace-scope constant, so it runs with the library's static
// initialisation and needs no entry point.
const bool registered = platform::ClassRegistry::shared().registerClass(
    quibbet::quibbetController::kClassName,
    [](const platform::ProcessEnvironment& process) {
        return std::static_pointer_cast<platform::NSObject>(quibbet::quibbetController::init({
            process,
            std::make_shared<quibbet::NetlinkInterfaceSource>(),
            std::make_shared<platform::SystemClock>(),
            kRefuseDebugger,
            nullptr,
            quibbet::viewsFromBundle(process.root),
        }));
    });

}  // namespace
