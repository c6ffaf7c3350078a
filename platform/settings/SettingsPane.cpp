#include "SettingsPane.h"

#include <algorithm>
#include <cctype>

#include "foundation/PluginBundle.h"
#include "foundation/PropertyList.h"
#include "preferences/DefaultsDomain.h"

namespace settings {

namespace {

constexpr std::string_view kScheme = "prefs://";

}  // namespace

std::optional<std::string> paneIdOf(const std::string& address) {
    if (address.compare(0, kScheme.size(), kScheme) != 0)
        return std::nullopt;
    std::string id = address.substr(kScheme.size());
    // "prefs://ID/anything" and "prefs://ID?x" still name pane ID.
    id = id.substr(0, id.find_first_of("/?#"));
    // The empty check comes first because front() needs a character. The leading-dot check refuses
    // "..", while "org.example" passes. The lambda takes unsigned char, as isalnum is undefined
    // for negative values.
    const bool plain =
        !id.empty() && id.front() != '.' && std::all_of(id.begin(), id.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '.' || c == '-' || c == '_';
        });
    if (!plain)
        return std::nullopt;
    return id;
}

std::optional<SettingsPane> SettingsPane::open(const platform::ProcessEnvironment& environment,
                                               const std::string& address,
                                               std::string& error) {
    const auto id = paneIdOf(address);
    if (!id) {
        error = "'" + address + "' is no settings address (prefs://PANE)";
        return std::nullopt;
    }
    const auto entryFile =
        environment.root.resolve("/System/Library/Settings/Panes") / (*id + ".plist");
    const platform::PlistPtr entry = platform::readPropertyListDictionary(entryFile);
    const std::string bundlePath =
        platform::stringForKey(static_cast<plist_t>(entry.get()), "bundle");
    if (!entry || bundlePath.empty()) {
        error = "no settings pane answers to " + address;
        return std::nullopt;
    }
    platform::PluginBundle bundle(environment.root.resolve(bundlePath));
    if (!bundle.load()) {
        error = bundle.error();
        return std::nullopt;
    }
    SettingsPane pane;
    pane.root_ = environment.root;
    pane.title_ = platform::stringForKey(static_cast<plist_t>(entry.get()), "title");
    pane.controller_ = std::dynamic_pointer_cast<preferences::PSListController>(
        bundle.createPrincipal(environment));
    // The cast gives null for no object as well as for an object of another class; the bundle's
    // own error is preferred when it has one.
    if (!pane.controller_) {
        error = bundle.error().empty() ? "the pane's class is no list controller" : bundle.error();
        return std::nullopt;
    }
    pane.rows_ = pane.controller_->specifiers();
    // rows() and rowForKey dereference the list unchecked, so a pane without one is never
    // returned.
    if (!pane.rows_) {
        error = "the pane " + address + " has no rows";
        return std::nullopt;
    }
    return pane;
}

// The first match wins when rows share a key; an empty key finds nothing, since holdsValue()
// requires one.
std::shared_ptr<preferences::PSSpecifier> SettingsPane::rowForKey(const std::string& key) const {
    for (const auto& row : *rows_)
        if (row->holdsValue() && row->key == key)
            return row;
    return nullptr;
}

// Empty when the row has neither a stored value nor a default.
std::optional<preferences::PreferenceValue> SettingsPane::currentValue(
    const preferences::PSSpecifier& row) const {
    if (!row.holdsValue() || row.defaults.empty())
        return row.defaultValue;
    if (auto stored = preferences::DefaultsDomain(root_, row.defaults).valueForKey(row.key)) {
        // Shown in the row's own terms: a switch stored as 1 reads "on".
        if (row.kind == preferences::PSSpecifier::Kind::Switch &&
            std::holds_alternative<std::int64_t>(*stored))
            return preferences::PreferenceValue{std::get<std::int64_t>(*stored) != 0};
        return stored;
    }
    return row.defaultValue;
}

// Does not check the value against the row's range or list, so callers must pass one the row can
// hold.
bool SettingsPane::setValue(const preferences::PSSpecifier& row,
                            const preferences::PreferenceValue& value) const {
    if (!row.holdsValue() || row.defaults.empty())
        return false;
    return preferences::DefaultsDomain(root_, row.defaults).setValue(row.key, value);
}

}  // namespace settings
