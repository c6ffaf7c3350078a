#pragma once

#include <cstdint>

namespace platform {

// A clock that only moves forward, in microseconds from an arbitrary origin:
// what timers measure their schedule by. Injected so that tests move it by
// hand instead of sleeping.
class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual std::int64_t nowUs() const = 0;
};

// The kernel's CLOCK_MONOTONIC (the clock the run loop's timerfd waits on).
class SystemMonotonicClock final : public MonotonicClock {
  public:
    std::int64_t nowUs() const override;
};

}  // namespace platform
