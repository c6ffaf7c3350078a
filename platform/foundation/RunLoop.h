#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "MonotonicClock.h"
#include "UniqueFd.h"

namespace platform {

class Timer;

// How a run loop blocks between its events. The default waits on the loop's
// own epoll descriptor; a window, whose toolkit has a loop of its own,
// supplies a waiter that runs that loop until the descriptor is readable or
// the time is up, so both are served on one thread.
class RunLoopWaiter {
  public:
    virtual ~RunLoopWaiter() = default;
    // Blocks until `readyFd` (the loop's epoll descriptor) is readable, the
    // timeout has passed (none: no limit), or the waiter's own events were
    // handled. Returning early is harmless.
    virtual void wait(int readyFd, std::optional<std::int64_t> timeoutUs) = 0;
};

// The host's main run loop on one thread: the timers scheduled on it, the
// stop signals, and a wake-up that other threads may use, all waited for on
// one epoll descriptor with a timerfd for the next timer. Nothing of it
// needs GLib, so the host without views maps no GLib at all.
class RunLoop {
  public:
    explicit RunLoop(
        std::shared_ptr<const MonotonicClock> clock = std::make_shared<SystemMonotonicClock>());
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    const MonotonicClock& clock() const { return *clock_; }

    // Runs until stop().
    void run();
    // Ends run() after the event in progress; safe from any thread.
    void stop();
    bool isRunning() const { return running_; }
    // Dispatches what is due now, or first waits for the next event when
    // `mayBlock`; true when something was dispatched.
    bool iterate(bool mayBlock);

    // Invalidates every timer on the loop, letting go of their handlers and
    // of what those hold (a controller holds its timer in turn, and the
    // process environment this loop): the host calls it as it ends.
    void invalidateTimers();

    // Replaces the default epoll wait (null: back to it).
    void setWaiter(std::shared_ptr<RunLoopWaiter> waiter) { waiter_ = std::move(waiter); }

    // Runs `handler` on this loop whenever the process receives one of
    // `signals` (SIGINT, SIGTERM, …). The handlers are installed with
    // sigaction and only wake the loop; the signals stay unblocked, so the
    // programs the host starts inherit no blocked mask (which signalfd would
    // need, and which would make them ignore SIGTERM). One loop a process.
    void handleSignals(const std::vector<int>& signals, std::function<void(int)> handler);

    // Called after every timer handler that ran on this loop, fired or
    // scheduled, with the timer.
    void setFiringObserver(std::function<void(const Timer&)> observer) {
        observer_ = std::move(observer);
    }
    void noteTimerFired(const Timer& timer) const {
        if (observer_)
            observer_(timer);
    }

  private:
    friend class Timer;
    void schedule(std::shared_ptr<Timer> timer);
    void unschedule(const Timer* timer);
    std::optional<std::int64_t> nextDueUs() const;
    void waitDefault(std::optional<std::int64_t> timeoutUs);
    // Empties the ready descriptors (looked up unless a wait just did) and
    // runs the handler for each signal that came.
    bool drainEvents(bool pollDescriptors);
    bool dispatchDueTimers();

    std::shared_ptr<const MonotonicClock> clock_;
    UniqueFd epoll_;
    UniqueFd timerFd_;
    UniqueFd wakeFd_;
    std::shared_ptr<RunLoopWaiter> waiter_;
    std::vector<std::shared_ptr<Timer>> timers_;
    std::function<void(const Timer&)> observer_;
    std::function<void(int)> signalHandler_;
    std::vector<int> signals_;
    bool running_ = false;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace platform
