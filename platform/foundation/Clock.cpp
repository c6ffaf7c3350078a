/*
 * Reads the system clock as fractional seconds since the Unix epoch.
 */
#include "Clock.h"

#include <chrono>

namespace platform {

Date SystemClock::now() const {
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

}  // namespace platform
