#pragma once

#include <chrono>

namespace platform::dbus {

// One point in time that bounds a whole exchange with a bus: connecting,
// authenticating, sending and every wait for an answer share it, so no step
// can spend the time another step was promised.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(std::chrono::milliseconds budget) : end_(Clock::now() + budget) {}

    bool passed() const { return Clock::now() >= end_; }

    // Milliseconds left for poll(), rounded up so that a wait never ends
    // just before the deadline and spins; 0 once it has passed.
    int pollTimeoutMs() const {
        const auto left = end_ - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

  private:
    Clock::time_point end_;
};

}  // namespace platform::dbus
