// widget-host: the stand-in for the phone's home-screen process. It loads
// the quibbet widget from the device root, creates its controller on the
// main thread and runs the main loop on which the widget's timer ticks.

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "BBWeeAppController.h"
#include "HostOptions.h"
#include "Presenter.h"
#include "SBUIController.h"
#include "foundation/NativeLibrary.h"
#include "foundation/PluginBundle.h"
#include "foundation/ProgramModule.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr const char* kWidgetBundle = "/System/Library/WeeAppPlugins/quibbet.bundle";
constexpr platform::NativeLibrary::Options kPresenterModule{platform::NativeLibrary::kPlugin,
                                                            platform::NativeLibrary::kNow};

// How often the host writes its user defaults when something changed, as
// the platform does at its own pace (the signal maximum, for one).
constexpr double kDefaultsSyncSecs = 15;

// The defaults the process ends with: written also when the widget ends the
// process itself ("Reset Stats" calls exit).
std::shared_ptr<platform::UserDefaults>* defaultsAtExit = nullptr;

void synchronizeAtExit() {
    if (defaultsAtExit && *defaultsAtExit)
        (*defaultsAtExit)->synchronize();
}

// QUIBBET_TICK_SECS shortens the widget's 5-second interval, so that a
// benchmark sees many ticks in a short run. False on a value out of range.
bool readTickSecs(std::optional<double>& tickSecs) {
    const char* text = std::getenv("QUIBBET_TICK_SECS");
    if (!text || !*text)
        return true;
    char* end = nullptr;
    const double secs = std::strtod(text, &end);
    if (*end != '\0' || !(secs >= 0.01 && secs <= 3600)) {
        std::fprintf(stderr, "widget-host: QUIBBET_TICK_SECS must be seconds from 0.01 to 3600\n");
        return false;
    }
    tickSecs = secs;
    return true;
}

// The process environment the widget is created in: the device root, the
// main loop (stopped cleanly by the signals that end the host) and the log.
platform::ProcessEnvironment hostEnvironment(const host::HostOptions& options,
                                             std::optional<double> tickSecs) {
    platform::ProcessEnvironment environment{
        platform::DeviceRoot::select(options.root),
        nullptr,
        std::make_shared<platform::RunLoop>(),
        tickSecs,
        platform::Log::toStandardError("widget-host"),
    };
    // From here on an interrupt stops the host cleanly (it is handled once
    // the main loop runs), also while the widget is still starting. A
    // hang-up (the terminal closed, a service manager's reload) ends it the
    // same clean way, defaults written, rather than by the default action
    // that drops what the host keeps in memory.
    environment.mainRunLoop->handleSignals(
        {SIGINT, SIGTERM, SIGHUP},
        [runLoop = environment.mainRunLoop.get()](int) { runLoop->stop(); });
    // Programs the widget starts (settings-app) work on the same device: a
    // root given here is passed on; without one they find the same two
    // places by the same rules.
    if (options.root && !options.root->empty())
        ::setenv("QUIBBET_ROOT", environment.root.root().c_str(), 1);
    return environment;
}

// The host's own defaults, written at its pace and at any exit; returns the
// timer that writes them.
std::shared_ptr<platform::Timer> keepHostDefaults(platform::ProcessEnvironment& environment) {
    environment.standardUserDefaults = std::make_shared<platform::UserDefaults>(
        platform::UserDefaults::fileForDomain(environment.root, host::kHostDefaultsDomain));
    static std::shared_ptr<platform::UserDefaults> exitDefaults = environment.standardUserDefaults;
    defaultsAtExit = &exitDefaults;
    std::atexit(synchronizeAtExit);
    auto defaultsSync = platform::Timer::scheduledTimer(
        environment.mainRunLoop, kDefaultsSyncSecs,
        [defaults = environment.standardUserDefaults.get()] { defaults->synchronize(); }, true);
    // Nothing waits on the write: it may wait for the widget's next tick
    // rather than wake the host 4 times a minute by itself.
    defaultsSync->setTolerance(kDefaultsSyncSecs / 10);
    return defaultsSync;
}

// The widget's controller from its bundle; null after saying why.
std::shared_ptr<host::BBWeeAppController> loadController(
    platform::PluginBundle& bundle, const platform::ProcessEnvironment& environment) {
    if (!bundle.load()) {
        std::fprintf(stderr,
                     "widget-host: %s\n(a device root holds the System/ tree that the build "
                     "stages in build/device/)\n",
                     bundle.error().c_str());
        return nullptr;
    }
    auto controller =
        std::dynamic_pointer_cast<host::BBWeeAppController>(bundle.createPrincipal(environment));
    if (!controller)
        std::fprintf(stderr, "widget-host: %s\n",
                     bundle.error().empty() ? "the bundle's principal class is no widget controller"
                                            : bundle.error().c_str());
    return controller;
}

// The module that shows the widget, kept loaded while its presenter lives.
struct PresenterModule {
    std::optional<platform::NativeLibrary> window;
    std::optional<platform::NativeLibrary> headless;
    std::unique_ptr<host::Presenter> presenter;
    bool failed = false;  // views were asked for and cannot be shown
};

// A window whenever a display is there, unless told otherwise; else the
// headless presenter; nothing with --no-view.
void choosePresenter(PresenterModule& module,
                     const host::HostOptions& options,
                     const std::shared_ptr<host::BBWeeAppController>& controller,
                     const platform::ProcessEnvironment& environment) {
    if (options.noView)
        return;
    if (!options.headless && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"))) {
        module.window.emplace(platform::programModulePath(QUIBBET_HOST_WINDOW_MODULE),
                              kPresenterModule);
        if (auto* create = module.window->function<host::CreateWindowPresenterFunction>(
                host::kCreateWindowPresenterSymbol)) {
            module.presenter.reset(create(options, controller, environment.mainRunLoop));
            return;
        }
        std::fprintf(stderr, "widget-host: no window (%s); running headless\n",
                     module.window->errorText().c_str());
    }
    module.headless.emplace(platform::programModulePath(QUIBBET_HOST_HEADLESS_MODULE),
                            kPresenterModule);
    auto* create = module.headless->function<host::CreateHeadlessPresenterFunction>(
        host::kCreateHeadlessPresenterSymbol);
    if (!create) {
        std::fprintf(stderr, "widget-host: cannot show the widget (%s)\n",
                     module.headless->errorText().c_str());
        module.failed = true;
        return;
    }
    module.presenter.reset(create(options, controller, stdout));
    // Someone who started the host by hand and asked for no output should
    // still learn that it runs, and how to see the cards.
    if (!options.headless && !options.print && !options.snapshot && !options.dumpViews &&
        !options.ticks)
        std::fprintf(stderr,
                     "widget-host: no display, counting headless on %s (Ctrl-C stops; --print "
                     "shows the cards after every tick)\n",
                     environment.root.root().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const host::ParsedHostOptions parsed = host::parseHostOptions(argc, argv);
    if (!parsed.options) {
        std::fputs(parsed.message.c_str(), parsed.exitStatus == 0 ? stdout : stderr);
        return parsed.exitStatus;
    }
    const host::HostOptions& options = *parsed.options;
    std::optional<double> tickSecs;
    if (!readTickSecs(tickSecs))
        return 2;
    platform::ProcessEnvironment environment = hostEnvironment(options, tickSecs);
    const auto defaultsSync = keepHostDefaults(environment);
    platform::ClassRegistry::shared().setSharedInstance(
        host::SBUIController::kClassName,
        std::make_shared<host::SBUIController>(options.contentWidth));

    long long ticks = 0;
    bool enoughTicks = false;
    PresenterModule shown;
    int status = 0;
    // Every other timer on the loop is the widget's: its firings are ticks.
    environment.mainRunLoop->setFiringObserver([&](const platform::Timer& fired) {
        if (&fired == defaultsSync.get())
            return;
        ++ticks;
        if (shown.presenter && !shown.presenter->afterTick(ticks))
            status = 1;
        if (options.ticks && ticks >= *options.ticks) {
            enoughTicks = true;
            environment.mainRunLoop->stop();
        }
    });

    platform::PluginBundle bundle(environment.root.resolve(kWidgetBundle));
    const auto controller = loadController(bundle, environment);
    if (!controller)
        return 1;
    // The first tick ran inside the controller's creation, before any view.
    controller->willAnimateRotationToInterfaceOrientation(options.orientation);
    choosePresenter(shown, options, controller, environment);
    if (shown.failed)
        return 1;
    if (shown.presenter) {
        shown.presenter->show();
        if (!shown.presenter->afterTick(ticks))
            status = 1;
    }

    // What the start-up allocated and let go (the bundle's property lists,
    // the first tick's reads) goes back to the system before the long run,
    // rather than staying resident in the allocator's free lists.
    ::malloc_trim(0);
    if (!enoughTicks)
        environment.mainRunLoop->run();

    if (shown.presenter)
        controller->unloadView();
    shown.presenter.reset();
    // The widget's timer holds the controller, and the controller the loop:
    // the end of the host lets go of them all.
    environment.mainRunLoop->invalidateTimers();
    if (!environment.standardUserDefaults->synchronize())
        std::fprintf(stderr, "widget-host: cannot write %s\n",
                     environment.standardUserDefaults->file().c_str());
    if (status != 0)
        std::fprintf(stderr, "widget-host: an output file could not be written\n");
    return status;
}
