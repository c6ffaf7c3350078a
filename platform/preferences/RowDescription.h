#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace preferences {

// The row descriptions of a settings pane (the platform calls them
// specifiers, hence the class name).

// A value a row stores: a Boolean, an integer or a text.
using PreferenceValue = std::variant<bool, std::int64_t, std::string>;

// One row of a settings pane: what kind of control it is, its label, the
// key and defaults domain it writes, its value before the user changes it,
// and what its kind needs.
struct PSSpecifier {
    enum class Kind { Group, Switch, EditText, List, Static };

    Kind kind = Kind::Static;
    std::string label;
    std::string key;       // empty for groups and static rows
    std::string defaults;  // the defaults domain it writes into
    std::optional<PreferenceValue> defaultValue;

    bool numeric = false;                   // edit text: a number pad, digits only
    std::int64_t minimum = INT32_MIN;       // numeric edit text: the smallest number it takes
    std::int64_t maximum = INT32_MAX;       // numeric edit text: the largest number it takes
    std::vector<std::int64_t> validValues;  // list: what may be stored
    std::vector<std::string> validTitles;   // list: what the user sees for each
    std::string footerText;                 // group: a sentence under the group

    bool holdsValue() const { return !key.empty() && kind != Kind::Group && kind != Kind::Static; }

    // Turns what a user typed into the value this row stores; empty when
    // the row cannot hold it (a letter in a number, a day not in the list,
    // "maybe" for a switch), with `why` saying so.
    std::optional<PreferenceValue> valueFromText(const std::string& text, std::string& why) const;
    // What the row takes, for a help text: "on or off", "a whole number
    // from 0 to 2147483647", "1 to 31"; empty for rows that hold no value.
    std::string rangeText() const;
    // How the row shows a value.
    std::string textOf(const PreferenceValue& value) const;
};

using SpecifierList = std::vector<std::shared_ptr<PSSpecifier>>;

// A stored property-list value as a row value: Booleans as they are,
// numbers as integers, texts as texts; empty for any other kind.
std::optional<PreferenceValue> preferenceValueOf(void* node);

}  // namespace preferences
