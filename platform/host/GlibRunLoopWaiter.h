#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>

#include "foundation/RunLoop.h"

namespace host {

// Lets the host's run loop wait inside GLib's default main context, so that
// the window toolkit's events are served on the same thread as the ticks:
// one GLib iteration that ends when the run loop's descriptor turns
// readable, its next timer is due, or GTK handled something of its own.
class GlibRunLoopWaiter final : public platform::RunLoopWaiter {
  public:
    GlibRunLoopWaiter() = default;
    ~GlibRunLoopWaiter() override;
    GlibRunLoopWaiter(const GlibRunLoopWaiter&) = delete;
    GlibRunLoopWaiter& operator=(const GlibRunLoopWaiter&) = delete;

    void wait(int readyFd, std::optional<std::int64_t> timeoutUs) override;

  private:
    static gboolean readyToDispatch(gint fd, GIOCondition condition, gpointer self);
    static gboolean timeIsUp(gpointer self);

    guint watch_ = 0;
    int watchedFd_ = -1;
    guint timeout_ = 0;
};

}  // namespace host
