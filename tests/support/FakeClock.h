#pragma once

#include "foundation/Clock.h"
#include "foundation/MonotonicClock.h"

namespace testing_support {

// A wall clock that stands still until the test moves it.
class FakeClock final : public platform::Clock {
  public:
    explicit FakeClock(double secondsSince1970 = 0.0) : now_(secondsSince1970) {}
    platform::Date now() const override { return now_; }
    void set(double secondsSince1970) { now_ = platform::Date(secondsSince1970); }
    void advance(double secs) { now_ = now_.dateByAddingTimeInterval(secs); }

  private:
    platform::Date now_;
};

// A monotonic clock that stands still until the test moves it: timers on a
// run loop with this clock fire when the test says, and no test sleeps.
class FakeMonotonicClock final : public platform::MonotonicClock {
  public:
    std::int64_t nowUs() const override { return nowUs_; }
    void advanceUs(std::int64_t us) { nowUs_ += us; }
    void advanceMs(std::int64_t ms) { nowUs_ += ms * 1000; }

  private:
    std::int64_t nowUs_ = 1000000;
};

}  // namespace testing_support
