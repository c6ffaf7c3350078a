#include "GlibRunLoopWaiter.h"

#include <glib-unix.h>

namespace host {

GlibRunLoopWaiter::~GlibRunLoopWaiter() {
    if (watch_)
        g_source_remove(watch_);
    if (timeout_)
        g_source_remove(timeout_);
}

void GlibRunLoopWaiter::wait(int readyFd, std::optional<std::int64_t> timeoutUs) {
    if (readyFd != watchedFd_) {
        if (watch_)
            g_source_remove(watch_);
        watch_ = g_unix_fd_add(readyFd, G_IO_IN, &GlibRunLoopWaiter::readyToDispatch, this);
        watchedFd_ = readyFd;
    }
    if (timeoutUs) {
        // Rounded up: waking a little early would only wait again.
        const auto ms = static_cast<guint>((*timeoutUs + 999) / 1000);
        timeout_ = g_timeout_add(ms, &GlibRunLoopWaiter::timeIsUp, this);
    }
    g_main_context_iteration(nullptr, TRUE);
    if (timeout_) {
        g_source_remove(timeout_);
        timeout_ = 0;
    }
}

gboolean GlibRunLoopWaiter::readyToDispatch(gint, GIOCondition, gpointer) {
    // The run loop reads its descriptors itself once this iteration ends.
    return G_SOURCE_CONTINUE;
}

gboolean GlibRunLoopWaiter::timeIsUp(gpointer self) {
    static_cast<GlibRunLoopWaiter*>(self)->timeout_ = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace host
