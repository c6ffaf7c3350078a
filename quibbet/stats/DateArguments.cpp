/*
 * Turns the text of a date argument into a half-open stretch of local time. Small readers check
 * the shape and the ranges of a month, a day or a time and fill a shared set of fields. The
 * calendar then has the last word, because a well-shaped text can still name a day or time that
 * does not exist. The three accepted forms have different lengths, 7, 10 and 16 characters, so no
 * text can match two of them.
 */
#include "stats/DateArguments.h"

#include <charconv>
#include <ctime>

#include "foundation/LocalTime.h"
#include "ledger/LocalCalendar.h"

namespace quibbet::stats::DateArguments {

namespace {

bool readNumber(std::string_view text, int& value) {
    // Checking for digits first turns away a minus sign, which from_chars would accept.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number too large for int comes back as an error.
    return error == std::errc() && end == text.data() + text.size();
}

struct Fields {
    int year = 0, month = 0, day = 1, hour = 0, minute = 0;
};

// The lenient calendar would take 2026-02-30 for 2 March and 02:30 on a
// day that skips it for 03:30: such a time names nothing.
std::optional<platform::Date> exactLocal(const Fields& f) {
    const auto date = platform::lenientLocalDate(f.year, f.month, f.day, f.hour, f.minute, 0);
    if (!date)
        return std::nullopt;
    // The date is converted back to local fields and compared: 2026-02-30 returns as 2 March,
    // differs in month and day, and is rejected.
    const auto secs = static_cast<std::time_t>(date->timeIntervalSince1970());
    std::tm back{};
    if (!localtime_r(&secs, &back) || back.tm_year + 1900 != f.year || back.tm_mon + 1 != f.month ||
        back.tm_mday != f.day || back.tm_hour != f.hour || back.tm_min != f.minute)
        return std::nullopt;
    return date;
}

bool readMonth(std::string_view text, Fields& f) {
    return text.size() == 7 && text[4] == '-' && readNumber(text.substr(0, 4), f.year) &&
           readNumber(text.substr(5, 2), f.month) && f.year >= 1 && f.month >= 1 &&
           f.month <= 12;
}

bool readDay(std::string_view text, Fields& f) {
    return text.size() == 10 && text[7] == '-' && readMonth(text.substr(0, 7), f) &&
           readNumber(text.substr(8, 2), f.day) && f.day >= 1 && f.day <= 31;
}

bool readTime(std::string_view text, Fields& f) {
    return text.size() == 5 && text[2] == ':' && readNumber(text.substr(0, 2), f.hour) &&
           readNumber(text.substr(3, 2), f.minute) && f.hour <= 23 && f.minute <= 59;
}

}  // namespace

bool isTimeOfDay(std::string_view text) {
    Fields fields;
    return readTime(text, fields);
}

std::optional<NamedTime> parse(std::string_view text) {
    Fields f;
    if (readMonth(text, f)) {
        const auto start = exactLocal(f);
        if (!start)
            return std::nullopt;
        return NamedTime{*start, LocalCalendar::startOfMonth(*start, 1)};
    }
    if (readDay(text, f)) {
        // Noon stands for the day because some zones skip midnight when the clocks change, and
        // exactLocal would then reject a real day. Adding zero days leads back to the day's start.
        const auto noon = exactLocal(Fields{f.year, f.month, f.day, 12, 0});
        if (!noon)
            return std::nullopt;
        const platform::Date start = LocalCalendar::addDays(*noon, 0);
        return NamedTime{start, LocalCalendar::addDays(start, 1)};
    }
    if (text.size() == 16 && (text[10] == ' ' || text[10] == 'T') && readDay(text.substr(0, 10), f) &&
        readTime(text.substr(11), f)) {
        const auto start = exactLocal(f);
        if (!start)
            return std::nullopt;
        return NamedTime{*start, start->dateByAddingTimeInterval(60)};
    }
    return std::nullopt;
}

}  // namespace quibbet::stats::DateArguments
