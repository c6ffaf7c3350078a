#pragma once

#include <cstdio>
#include <memory>

namespace platform {
class RunLoop;
}  // namespace platform

namespace host {

class BBWeeAppController;
struct HostOptions;

// The host's own user-defaults domain (its file in the preferences folder).
inline constexpr const char* kHostDefaultsDomain = "org.quibbet.widget-host";

// How the host shows the widget: off screen or in a window.
class Presenter {
  public:
    virtual ~Presenter() = default;
    // Loads the widget's views and shows them.
    virtual void show() = 0;
    // After a tick: the draw passes owed, the outputs asked for, the
    // changed parts on screen. False when an output could not be written.
    virtual bool afterTick(long long tick) = 0;
};

// The entry points of the two presenter modules, which the host loads only
// when it shows the widget and looks up by these names. Each makes a
// presenter that the caller owns.

// The window; null when no display can be opened.
using CreateWindowPresenterFunction = Presenter*(const HostOptions& options,
                                                 std::shared_ptr<BBWeeAppController> controller,
                                                 std::shared_ptr<platform::RunLoop> runLoop);
inline constexpr const char* kCreateWindowPresenterSymbol = "quibbetCreateWindowPresenter";

// Off screen, writing its printed texts to `out`.
using CreateHeadlessPresenterFunction = Presenter*(const HostOptions& options,
                                                   std::shared_ptr<BBWeeAppController> controller,
                                                   std::FILE* out);
inline constexpr const char* kCreateHeadlessPresenterSymbol = "quibbetCreateHeadlessPresenter";

}  // namespace host
