#include "Timer.h"

#include <utility>

#include "RunLoop.h"

namespace platform {

namespace {

// The GLib source of a scheduled timer; it owns the timer while attached.
struct TimerSource {
    GSource base;
    std::shared_ptr<Timer>* timer;
};

}  // namespace

std::shared_ptr<Timer> Timer::scheduledTimer(const std::shared_ptr<RunLoop>& runLoop,
                                             double intervalSecs,
                                             std::function<void()> handler,
                                             bool repeats) {
    std::shared_ptr<Timer> timer(new Timer(runLoop, intervalSecs, std::move(handler), repeats));
    timer->attach();
    return timer;
}

Timer::Timer(std::shared_ptr<RunLoop> runLoop,
             double intervalSecs,
             std::function<void()> handler,
             bool repeats)
    : runLoop_(std::move(runLoop)),
      intervalSecs_(intervalSecs),
      // A zero or negative interval fires as often as the loop allows.
      intervalUs_(intervalSecs > 1e-6 ? static_cast<gint64>(intervalSecs * 1e6) : 1),
      handler_(std::move(handler)),
      repeats_(repeats) {}

void Timer::attach() {
    static GSourceFuncs funcs = {nullptr,          nullptr, &Timer::dispatch,
                                 &Timer::finalize, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(TimerSource));
    reinterpret_cast<TimerSource*>(source_)->timer = new std::shared_ptr<Timer>(shared_from_this());
    startUs_ = g_get_monotonic_time();
    g_source_set_ready_time(source_, startUs_ + intervalUs_);
    g_source_attach(source_, runLoop_->context());
}

Timer::~Timer() = default;

void Timer::invalidate() {
    if (!source_)
        return;
    // Releasing the source may release the last owner of this timer.
    const auto self = shared_from_this();
    GSource* source = std::exchange(source_, nullptr);
    auto handler = std::move(handler_);
    handler_ = nullptr;
    g_source_destroy(source);
    g_source_unref(source);
}

void Timer::fire() {
    if (!source_)
        return;
    const auto self = shared_from_this();
    runHandler();
    if (!repeats_)
        invalidate();
}

void Timer::runHandler() {
    // Copies: the handler may invalidate this timer while it runs.
    const auto handler = handler_;
    const auto runLoop = runLoop_;
    if (handler)
        handler();
    runLoop->noteTimerFired();
}

gboolean Timer::dispatch(GSource* source, GSourceFunc, gpointer) {
    const std::shared_ptr<Timer> timer = *reinterpret_cast<TimerSource*>(source)->timer;
    if (timer->repeats_) {
        // The next point of the phase that lies ahead; missed ones are skipped.
        const gint64 elapsedUs = g_get_monotonic_time() - timer->startUs_;
        const gint64 periods = elapsedUs / timer->intervalUs_ + 1;
        g_source_set_ready_time(source, timer->startUs_ + periods * timer->intervalUs_);
    }
    timer->runHandler();
    if (!timer->repeats_)
        timer->invalidate();
    return timer->source_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void Timer::finalize(GSource* source) {
    delete reinterpret_cast<TimerSource*>(source)->timer;
}

}  // namespace platform
