#include "RowDescription.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "foundation/PropertyList.h"

namespace preferences {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || begin == end)
        return std::nullopt;
    return value;
}

}  // namespace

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
            // Whole numbers of the 32 bits the widget reads.
            const auto number = wholeNumber(text);
            if (!number || *number < INT32_MIN || *number > INT32_MAX) {
                why = "'" + text + "' is not a whole number";
                return std::nullopt;
            }
            return PreferenceValue{*number};
        }
        case Kind::List: {
            const auto number = wholeNumber(text);
            if (number &&
                std::find(validValues.begin(), validValues.end(), *number) != validValues.end())
                return PreferenceValue{*number};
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

std::optional<PreferenceValue> preferenceValueOf(void* node) {
    if (!node)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return PreferenceValue{flag != 0};
        }
        case PLIST_UINT:
        case PLIST_REAL:
            return PreferenceValue{platform::integerValueOf(node)};
        case PLIST_STRING:
            return PreferenceValue{*platform::stringValueOf(node)};
        default:
            return std::nullopt;
    }
}

std::string PSSpecifier::textOf(const PreferenceValue& value) const {
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "on" : "off";
    if (const std::int64_t* number = std::get_if<std::int64_t>(&value)) {
        if (kind == Kind::List)
            for (std::size_t i = 0; i < validValues.size() && i < validTitles.size(); ++i)
                if (validValues[i] == *number)
                    return validTitles[i];
        return std::to_string(*number);
    }
    return std::get<std::string>(value);
}

}  // namespace preferences
