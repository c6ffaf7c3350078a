#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "graphics/CairoHandles.h"

namespace testing_support {

// An Xvfb server of the test's own, on a display number nobody uses, with
// xdotool to type and click and Xlib to look at the screen.
class VirtualDisplay {
  public:
    // Empty when it can run here, else why not.
    static std::string unavailableReason();

    VirtualDisplay();
    ~VirtualDisplay();
    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }  // ":N"
    // What a GTK program needs to open its window here: X11, drawn by
    // Cairo without GL (Xvfb has none), and no accessibility bus, which a
    // desktop session starts but a bare machine has no service for (GTK
    // would warn about it at every start).
    std::vector<std::pair<std::string, std::string>> gtkEnvironment() const {
        return {{"DISPLAY", name_},
                {"GDK_BACKEND", "x11"},
                {"GSK_RENDERER", "cairo"},
                {"GDK_DEBUG", "gl-disable"},
                {"GTK_A11Y", "none"}};
    }

    // Runs xdotool with `args` on this display; its output.
    ProgramResult xdotool(const std::vector<std::string>& args) const;
    // The id of the first window with this title, waiting up to `timeoutMs`
    // (a GTK program's first start under the sanitizers, beside seven other
    // tests on a two-core machine, has taken over 30 s).
    std::string waitForWindow(const std::string& title, int timeoutMs = 90000) const;
    // The whole screen as an image surface.
    graphics::SurfacePtr screenshot() const;

  private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
    bool ready_ = false;
};

}  // namespace testing_support
