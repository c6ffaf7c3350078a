/*
 * Parses a fixed-form date text from front to back. Each helper removes what it matched from the
 * same view, so the order of the calls is the grammar, and the numbers are then checked against
 * the local calendar.
 */
#include "ledger/NSString+Date.h"

#include <charconv>

#include "foundation/LocalTime.h"

namespace quibbet {

namespace {

constexpr std::string_view kLiteralTime = " 12:00:00";

// Reads 1 to `maxDigits` digits from the front of `text`.
std::optional<int> takeNumber(std::string_view& text, std::size_t maxDigits) {
    std::size_t digits = 0;
    while (digits < text.size() && digits < maxDigits && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0)
        return std::nullopt;
    int value = 0;
    // The conversion result needs no check: the span holds digits only, and callers allow six at
    // most, so 999999 is the largest value.
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return value;
}

bool takeLiteral(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal)
        return false;
    text.remove_prefix(literal.size());
    return true;
}

}  // namespace

std::optional<platform::Date> dateFromString(std::string_view text) {
    const auto year = takeNumber(text, 6);
    if (!year || !takeLiteral(text, "-"))
        return std::nullopt;
    const auto month = takeNumber(text, 2);
    if (!month || !takeLiteral(text, "-"))
        return std::nullopt;
    const auto day = takeNumber(text, 2);
    if (!day || !takeLiteral(text, kLiteralTime) || !text.empty())
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31)
        return std::nullopt;

    const auto noon = platform::lenientLocalDate(*year, *month, *day, 12, 0, 0);
    if (!noon)
        return std::nullopt;
    // Reject 31 April and the like instead of carrying them into May.
    const platform::LocalDay landed = platform::localDayOf(*noon);
    // Comparing the year is unnecessary: days stop at 31, so a carry changes the month and stays
    // within the year, as 2023-02-31 lands on 3 March.
    if (landed.month != *month || landed.day != *day)
        return std::nullopt;
    return platform::startOfLocalDay(*noon);
}

}  // namespace quibbet
