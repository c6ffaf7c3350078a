/*
 * Turns a date into the start of its local day and into the 32-bit key made from that.
 */
#include "NSDate+String.h"

#include <limits>

#include "foundation/LocalTime.h"

namespace quibbet {

platform::Date standartDate(platform::Date date) {
    return platform::startOfLocalDay(date);
}

std::int32_t dayKeyOf(platform::Date date) {
    const double seconds = standartDate(date).timeIntervalSince1970();
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    // Written as a negation so that NaN is caught here too; casting a value out of range would be
    // undefined.
    if (!(seconds < kMax))
        return std::numeric_limits<std::int32_t>::max();
    if (!(seconds > kMin))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(seconds);
}

}  // namespace quibbet
