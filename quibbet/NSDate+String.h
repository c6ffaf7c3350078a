#pragma once

#include <cstdint>

#include "foundation/Date.h"

namespace quibbet {

// The start of the local calendar day that contains `date`: the store's
// notion of a day.
platform::Date standartDate(platform::Date date);

// The value of the `day` column for the day that contains `date`: the Unix
// time of that day's start, truncated toward zero to 32 bits (saturating
// outside the range, which no date of this century reaches).
std::int32_t dayKeyOf(platform::Date date);

}  // namespace quibbet
