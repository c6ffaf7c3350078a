#include "Timer.h"

#include <utility>

#include "RunLoop.h"

namespace platform {

std::shared_ptr<Timer> Timer::scheduledTimer(const std::shared_ptr<RunLoop>& runLoop,
                                             double intervalSecs,
                                             std::function<void()> handler,
                                             bool repeats) {
    std::shared_ptr<Timer> timer(new Timer(runLoop, intervalSecs, std::move(handler), repeats));
    timer->startUs_ = runLoop->clock().nowUs();
    timer->nextDueUs_ = timer->startUs_ + timer->intervalUs_;
    timer->scheduled_ = true;
    runLoop->schedule(timer);
    return timer;
}

Timer::Timer(std::weak_ptr<RunLoop> runLoop,
             double intervalSecs,
             std::function<void()> handler,
             bool repeats)
    : runLoop_(std::move(runLoop)),
      intervalSecs_(intervalSecs),
      // A zero or negative interval fires as often as the loop allows.
      intervalUs_(intervalSecs > 1e-6 ? static_cast<std::int64_t>(intervalSecs * 1e6) : 1),
      handler_(std::move(handler)),
      repeats_(repeats) {}

Timer::~Timer() = default;

void Timer::invalidate() {
    if (!scheduled_)
        return;
    scheduled_ = false;
    // Releasing the run loop's hold may release the last owner of this
    // timer, and the handler whatever it holds: both only after this call.
    const auto self = shared_from_this();
    auto handler = std::move(handler_);
    handler_ = nullptr;
    if (const auto runLoop = runLoop_.lock())
        runLoop->unschedule(this);
}

void Timer::fire() {
    if (!scheduled_)
        return;
    const auto self = shared_from_this();
    runHandler();
    if (!repeats_)
        invalidate();
}

void Timer::runHandler() {
    // Copies: the handler may invalidate this timer while it runs.
    const auto handler = handler_;
    const auto runLoop = runLoop_.lock();
    if (handler)
        handler();
    if (runLoop)
        runLoop->noteTimerFired(*this);
}

void Timer::setTolerance(double secs) {
    toleranceUs_ = secs > 0 ? static_cast<std::int64_t>(secs * 1e6) : 0;
}

void Timer::dispatchDue(std::int64_t nowUs) {
    const auto self = shared_from_this();
    if (repeats_) {
        // The next point of the phase that lies ahead; missed ones are skipped.
        const std::int64_t periods = (nowUs - startUs_) / intervalUs_ + 1;
        nextDueUs_ = startUs_ + periods * intervalUs_;
    }
    runHandler();
    if (!repeats_)
        invalidate();
}

}  // namespace platform
