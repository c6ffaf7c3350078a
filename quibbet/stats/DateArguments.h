#pragma once

#include <optional>
#include <string_view>

#include "foundation/Date.h"

namespace quibbet::stats {

// The times `--begin` and `--end` take, in local time.
namespace DateArguments {

// The stretch of time a text names, [start, end): "YYYY-MM-DD" a local
// day, "YYYY-MM-DD HH:MM" (or with a 'T' between) that minute, "YYYY-MM"
// a calendar month. Empty for anything else: no such day or time (30
// February, 24:00, a time the clocks skip), trailing text, a year outside
// 1 to 9999.
struct NamedTime {
    platform::Date start, end;
};
std::optional<NamedTime> parse(std::string_view text);

// True for "HH:MM": the second word of a "--begin DAY HH:MM" typed
// without quotes.
bool isTimeOfDay(std::string_view text);

}  // namespace DateArguments

}  // namespace quibbet::stats
