/*
 * Turns the kernel's seconds and nanoseconds into whole microseconds: 2 s and 1999 ns give
 * 2000001.
 */
#include "MonotonicClock.h"

#include <ctime>

namespace platform {

std::int64_t SystemMonotonicClock::nowUs() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace platform
