#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "MonotonicClock.h"

namespace platform {

class RunLoop;

// A timer on a run loop, firing every `interval` seconds on a fixed phase
// from the moment it was scheduled (at 5, 10, 15 … seconds). A firing that
// comes too late is not made up for: the timer skips to the next point of
// its phase. The run loop holds a scheduled timer, and the timer holds its
// handler (and whatever that holds) until it is invalidated or the run loop
// ends. Time is the run loop's monotonic clock, which tests inject.
class Timer : public std::enable_shared_from_this<Timer> {
  public:
    static std::shared_ptr<Timer> scheduledTimer(const std::shared_ptr<RunLoop>& runLoop,
                                                 double intervalSecs,
                                                 std::function<void()> handler,
                                                 bool repeats);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Runs the handler now, synchronously, without moving the schedule. A
    // one-shot timer is done after that.
    void fire();
    // Takes the timer off its run loop and lets go of the handler.
    void invalidate();
    bool isValid() const { return scheduled_; }
    double timeInterval() const { return intervalSecs_; }
    // How late the timer may fire (0 by default). The run loop wakes at the
    // latest moment that keeps every timer within its tolerance and then
    // runs all that are due, so that a lenient timer rides along with the
    // next strict one instead of waking the process by itself.
    void setTolerance(double secs);
    double tolerance() const { return static_cast<double>(toleranceUs_) / 1e6; }

    // When the timer was scheduled, in its clock's microseconds: the origin
    // of its phase.
    std::int64_t scheduledAtUs() const { return startUs_; }

  private:
    friend class RunLoop;
    Timer(std::weak_ptr<RunLoop> runLoop,
          double intervalSecs,
          std::function<void()> handler,
          bool repeats);
    // Called by the run loop once the clock has reached nextDueUs_.
    void dispatchDue(std::int64_t nowUs);
    void runHandler();

    std::weak_ptr<RunLoop> runLoop_;
    double intervalSecs_;
    std::int64_t intervalUs_;
    std::function<void()> handler_;
    bool repeats_;
    bool scheduled_ = false;
    std::int64_t startUs_ = 0;
    std::int64_t nextDueUs_ = 0;
    std::int64_t toleranceUs_ = 0;
};

}  // namespace platform
