#include "RunLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include "Timer.h"

namespace platform {

namespace {

// What a signal handler may touch: the wake-up descriptor of the loop that
// handles signals and one pending flag per signal. A signal is process-wide,
// so this is the one place that state is.
int signalWakeFd = -1;
volatile std::sig_atomic_t pendingSignals[NSIG];

extern "C" void noteSignal(int signal) {
    const int saved = errno;
    if (signal > 0 && signal < NSIG)
        pendingSignals[signal] = 1;
    const std::uint64_t one = 1;
    if (signalWakeFd >= 0) [[maybe_unused]]
        const auto written = ::write(signalWakeFd, &one, sizeof one);
    errno = saved;
}

// The timer and the wake-up.
constexpr int kDescriptors = 2;

void addToEpoll(int epoll, int fd) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

// One read empties a timerfd or a (non-semaphore) eventfd.
void drainCounter(int fd) {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
}

}  // namespace

RunLoop::RunLoop(std::shared_ptr<const MonotonicClock> clock)
    : clock_(std::move(clock)),
      epoll_(epoll_create1(EPOLL_CLOEXEC)),
      timerFd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
      wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    addToEpoll(epoll_.get(), timerFd_.get());
    addToEpoll(epoll_.get(), wakeFd_.get());
}

RunLoop::~RunLoop() {
    if (signalWakeFd == wakeFd_.get()) {
        for (const int signal : signals_)
            std::signal(signal, SIG_DFL);
        signalWakeFd = -1;
    }
    invalidateTimers();
}

void RunLoop::invalidateTimers() {
    // The loop ends with the timers it holds: their handlers (and what
    // those hold, a controller that holds its timer in turn) are let go.
    for (const auto& timer : std::exchange(timers_, {}))
        timer->invalidate();
}

void RunLoop::handleSignals(const std::vector<int>& signals, std::function<void(int)> handler) {
    signalHandler_ = std::move(handler);
    signals_ = signals;
    signalWakeFd = wakeFd_.get();
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
        sigaction(signal, &action, nullptr);
}

void RunLoop::run() {
    running_ = true;
    stopRequested_ = false;
    while (!stopRequested_)
        iterate(true);
    running_ = false;
    stopRequested_ = false;
}

void RunLoop::stop() {
    stopRequested_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

bool RunLoop::iterate(bool mayBlock) {
    bool dispatched = dispatchDueTimers();
    bool descriptorsDrained = false;
    if (!dispatched && mayBlock && !stopRequested_) {
        std::optional<std::int64_t> timeoutUs;
        if (const auto due = nextDueUs())
            timeoutUs = std::max<std::int64_t>(0, *due - clock_->nowUs());
        if (waiter_) {
            waiter_->wait(epoll_.get(), timeoutUs);
        } else {
            waitDefault(timeoutUs);
            descriptorsDrained = true;
        }
        dispatched = true;  // a waiter may have run events of its own
    }
    dispatched = drainEvents(!descriptorsDrained) || dispatched;
    return dispatchDueTimers() || dispatched;
}

void RunLoop::waitDefault(std::optional<std::int64_t> timeoutUs) {
    // The timerfd gives the wait the timer's precision (epoll's own timeout
    // counts whole milliseconds); it is armed only for this wait.
    itimerspec when{};
    if (timeoutUs) {
        const std::int64_t us = std::max<std::int64_t>(*timeoutUs, 1);
        when.it_value.tv_sec = us / 1000000;
        when.it_value.tv_nsec = (us % 1000000) * 1000;
    }
    timerfd_settime(timerFd_.get(), 0, &when, nullptr);
    epoll_event events[kDescriptors];
    int ready = 0;
    while ((ready = epoll_wait(epoll_.get(), events, kDescriptors, -1)) < 0 && errno == EINTR) {
        // A signal's handler has written the wake-up; the next wait sees it.
    }
    // What woke the wait is emptied here, saving the look that follows.
    for (int i = 0; i < ready; ++i)
        drainCounter(events[i].data.fd);
}

bool RunLoop::drainEvents(bool pollDescriptors) {
    bool handled = false;
    if (pollDescriptors) {
        epoll_event events[kDescriptors];
        const int ready = epoll_wait(epoll_.get(), events, kDescriptors, 0);
        for (int i = 0; i < ready; ++i) {
            drainCounter(events[i].data.fd);
            handled = true;
        }
    }
    for (const int signal : signals_) {
        if (!pendingSignals[signal])
            continue;
        pendingSignals[signal] = 0;
        handled = true;
        if (signalHandler_)
            signalHandler_(signal);
    }
    return handled;
}

std::optional<std::int64_t> RunLoop::nextDueUs() const {
    std::optional<std::int64_t> next;
    for (const auto& timer : timers_)
        if (const std::int64_t latest = timer->nextDueUs_ + timer->toleranceUs_;
            !next || latest < *next)
            next = latest;
    return next;
}

bool RunLoop::dispatchDueTimers() {
    const std::int64_t now = clock_->nowUs();
    bool dispatched = false;
    // By index, with no copy of the list: handlers may schedule timers
    // (appended, left for the next look) and invalidate them (removed; one
    // that moves past the index so is dispatched at the next look). Each is
    // held while it runs, since its handler may let go of it.
    const std::size_t present = timers_.size();
    for (std::size_t i = 0; i < std::min(present, timers_.size()) && !stopRequested_; ++i) {
        if (!timers_[i]->isValid() || timers_[i]->nextDueUs_ > now)
            continue;
        const std::shared_ptr<Timer> held = timers_[i];
        held->dispatchDue(now);
        dispatched = true;
    }
    return dispatched;
}

void RunLoop::schedule(std::shared_ptr<Timer> timer) {
    timers_.push_back(std::move(timer));
    // A loop blocked in another thread's wait would not see the new timer.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_.get(), &one, sizeof one);
}

void RunLoop::unschedule(const Timer* timer) {
    std::erase_if(timers_, [timer](const auto& held) { return held.get() == timer; });
}

}  // namespace platform
