/*
 * Converts preference values between typed text, property list nodes and display text.
 * valueFromText() parses by the row's kind and words a refusal with rangeText(), which in turn
 * uses textOf() to name a list's choices. These three only read the row's fields, so kind, limits
 * and choices must be filled in first.
 */
#include "RowDescription.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "foundation/PropertyList.h"

namespace preferences {

namespace {

std::string lowered(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes of UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

// std::from_chars takes a minus but no plus, so one plus is stepped over first. "+5" is parsed as
// "5"; "++5" leaves "+5", which fails; "+-5" keeps its plus and fails too.
std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // One sign at most: "+5" and "-5" are numbers, "+-5" and "++5" are not.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // Parsing must reach the end, so "12px" is refused, as are surrounding spaces. A number beyond
    // 64 bits comes back as an error, not cut off.
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

}  // namespace

// `why` is written only when the text is refused; on success it keeps what the caller had in it.
std::optional<PreferenceValue> PSSpecifier::valueFromText(const std::string& text,
                                                          std::string& why) const {
    switch (kind) {
        case Kind::Switch: {
            const std::string word = lowered(text);
            if (word == "1" || word == "on" || word == "yes" || word == "true")
                return PreferenceValue{true};
            if (word == "0" || word == "off" || word == "no" || word == "false")
                return PreferenceValue{false};
            why = "'" + text + "' is no switch position (use on or off)";
            return std::nullopt;
        }
        case Kind::EditText: {
            if (!numeric)
                return PreferenceValue{text};
            // Whole numbers in the row's range (at most the 32 bits the widget reads).
            const auto number = wholeNumber(text);
            if (!number) {
                why = "'" + text + "' is not a whole number";
                return std::nullopt;
            }
            // Both limits are themselves allowed.
            if (*number < minimum || *number > maximum) {
                why = "'" + text + "' is not " + rangeText();
                return std::nullopt;
            }
            return PreferenceValue{*number};
        }
        case Kind::List: {
            // Values are tried before titles: if 2 is a value and "2" is also the title of value
            // 5, typing "2" gives 2.
            const auto number = wholeNumber(text);
            if (number &&
                std::find(validValues.begin(), validValues.end(), *number) != validValues.end())
                return PreferenceValue{*number};
            // Titles match without regard to case, and the first match wins. A title with no value
            // at its index can't be chosen.
            for (std::size_t i = 0; i < validTitles.size() && i < validValues.size(); ++i)
                if (lowered(validTitles[i]) == lowered(text))
                    return PreferenceValue{validValues[i]};
            why = "'" + text + "' is not one of the choices of " + label;
            return std::nullopt;
        }
        default:
            why = label + " holds no value";
            return std::nullopt;
    }
}

// `node` is a plist_t. Null and types with no matching preference value, such as arrays or dates,
// both give nullopt, so they look alike to the caller.
std::optional<PreferenceValue> preferenceValueOf(void* node) {
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return PreferenceValue{flag != 0};
        }
        // Reals are turned into integers here, so a caller gets no fractional value.
        case PLIST_UINT:
        case PLIST_REAL:
            return PreferenceValue{platform::integerValueOf(node)};
        case PLIST_STRING:
            return PreferenceValue{*platform::stringValueOf(node)};
        default:
            return std::nullopt;
    }
}

std::string PSSpecifier::rangeText() const {
    if (!holdsValue())
        return {};
    switch (kind) {
        case Kind::Switch:
            return "on or off";
        case Kind::EditText:
            if (!numeric)
                return "any text";
            return "a whole number from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum);
        case Kind::List: {
            // Must come before minmax_element, whose results could not be dereferenced for an
            // empty list.
            if (validValues.empty())
                return "nothing";
            const auto [low, high] = std::minmax_element(validValues.begin(), validValues.end());
            // For distinct values this finds a run without gaps: 1, 2, 3, 4 gives 4 - 1 + 1 = 4,
            // the count; 1, 2, 5 gives 5 against a count of 3.
            const bool everyStep =
                static_cast<std::uint64_t>(*high - *low) + 1 == validValues.size();
            // The short form is used only if both ends are titled by their own numbers. With 0
            // titled "Off", the values 0 to 2 are listed as "one of Off, 1, 2" instead.
            if (everyStep && validTitles.size() >= validValues.size() &&
                textOf(PreferenceValue{*low}) == std::to_string(*low) &&
                textOf(PreferenceValue{*high}) == std::to_string(*high))
                return std::to_string(*low) + " to " + std::to_string(*high);
            std::string choices;
            // A value without a title is listed as its number.
            for (std::size_t i = 0; i < validValues.size(); ++i)
                choices += (i ? ", " : "") + textOf(PreferenceValue{validValues[i]});
            return "one of " + choices;
        }
        default:
            return {};
    }
}

std::string PSSpecifier::textOf(const PreferenceValue& value) const {
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "on" : "off";
    if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
        // The first entry with this value gives the title. A stored number that is not among the
        // choices falls through and is shown as digits.
        if (kind == Kind::List)
            for (std::size_t i = 0; i < validValues.size() && i < validTitles.size(); ++i)
                if (validValues[i] == *number)
                    return validTitles[i];
        return std::to_string(*number);
    }
    return std::get<std::string>(value);
}

}  // namespace preferences
