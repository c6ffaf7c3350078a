/*
 * Turns a row list in a bundle into PSSpecifier rows: the loader checks the name, reads the
 * property list and passes each dictionary under "items" to rowOf(), which copies its entries into
 * a row. The result is only returned; storing it in _specifiers is left to the caller.
 */
#include "PSListController.h"

#include <algorithm>

#include "foundation/PropertyList.h"

namespace preferences {

namespace {

// Where no string can be had the result is empty, so callers can't tell a missing entry from an
// empty one.
std::string stringOf(plist_t node) {
    return platform::stringValueOf(node).value_or(std::string());
}

// An unknown or missing cell name becomes a Static row, for which PSSpecifier::valueFromText()
// refuses every input.
PSSpecifier::Kind kindOf(const std::string& cell) {
    if (cell == "PSGroupCell")
        return PSSpecifier::Kind::Group;
    if (cell == "PSSwitchCell")
        return PSSpecifier::Kind::Switch;
    if (cell == "PSEditTextCell")
        return PSSpecifier::Kind::EditText;
    if (cell == "PSLinkListCell" || cell == "PSListItemsController")
        return PSSpecifier::Kind::List;
    return PSSpecifier::Kind::Static;
}

std::shared_ptr<PSSpecifier> rowOf(plist_t item) {
    auto row = std::make_shared<PSSpecifier>();
    row->kind = kindOf(stringOf(platform::dictionaryValue(item, "cell")));
    row->label = stringOf(platform::dictionaryValue(item, "label"));
    row->key = stringOf(platform::dictionaryValue(item, "key"));
    row->defaults = stringOf(platform::dictionaryValue(item, "defaults"));
    row->defaultValue = preferenceValueOf(platform::dictionaryValue(item, "default"));
    row->footerText = stringOf(platform::dictionaryValue(item, "footerText"));
    const std::string keyboard = stringOf(platform::dictionaryValue(item, "keyboard"));
    // Any one of the three marks the row numeric, and valueFromText() then takes whole numbers
    // only.
    row->numeric = keyboard == "numbers" || keyboard == "NumberPad" ||
                   platform::boolValueOf(platform::dictionaryValue(item, "isNumeric"));
    // A numeric row may narrow the 32 bits the widget reads (a limit is
    // never negative); it never widens them.
    if (plist_t minimum = platform::dictionaryValue(item, "minimum"))
        row->minimum = std::max<std::int64_t>(row->minimum, platform::integerValueOf(minimum));
    // A maximum below the row's own replaces it; a higher one changes nothing.
    if (plist_t maximum = platform::dictionaryValue(item, "maximum"))
        row->maximum = std::min<std::int64_t>(row->maximum, platform::integerValueOf(maximum));
    // Values and titles are paired by index. Every element adds an entry, whatever its type,
    // because skipping one would shift the later pairs.
    if (plist_t values = platform::dictionaryValue(item, "validValues");
        values && plist_get_node_type(values) == PLIST_ARRAY)
        for (uint32_t i = 0; i < plist_array_get_size(values); ++i)
            row->validValues.push_back(platform::integerValueOf(plist_array_get_item(values, i)));
    // Read apart from the values, so the two lengths may differ; code that pairs them must stop at
    // the shorter.
    if (plist_t titles = platform::dictionaryValue(item, "validTitles");
        titles && plist_get_node_type(titles) == PLIST_ARRAY)
        for (uint32_t i = 0; i < plist_array_get_size(titles); ++i)
            row->validTitles.push_back(stringOf(plist_array_get_item(titles, i)));
    return row;
}

}  // namespace

PSListController::PSListController(std::filesystem::path bundle) : bundle_(std::move(bundle)) {}

std::shared_ptr<SpecifierList> PSListController::loadSpecifiersFromPlistName(
    const std::string& name,
    NSObject*) {
    // Counted before the checks, so a refused name or a missing file counts as a read as well.
    ++rowListReads_;
    // A name, not a path: the row list lies in the bundle itself.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return nullptr;
    // `list` owns the whole tree, and the nodes below only point into it, so it must outlive the
    // loop. The rows hold copies and may outlive it.
    const platform::PlistPtr list =
        platform::readPropertyListDictionary(bundle_ / (name + ".plist"));
    plist_t items = platform::dictionaryValue(static_cast<plist_t>(list.get()), "items");
    if (!items || plist_get_node_type(items) != PLIST_ARRAY || plist_array_get_size(items) == 0)
        return nullptr;
    auto rows = std::make_shared<SpecifierList>();
    for (uint32_t i = 0; i < plist_array_get_size(items); ++i) {
        plist_t item = plist_array_get_item(items, i);
        // Other node types are skipped, and the remaining rows keep their order.
        if (item && plist_get_node_type(item) == PLIST_DICT)
            rows->push_back(rowOf(item));
    }
    return rows;
}

}  // namespace preferences
