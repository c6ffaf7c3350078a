/*
 * Finds texts by trying a table in one language folder after another, best first, until one has
 * the key. Bundle reads the files during each lookup; a StringTable keeps the dictionaries that
 * stringTable read and searches them in the same order.
 */
#include "Bundle.h"

#include <memory>
#include <optional>
#include <vector>

#include "LanguageNames.h"
#include "PropertyList.h"

namespace platform {

namespace {

// The user's languages as lproj names, best first: "de_DE.UTF-8" gives
// "de_DE" and "de"; "C" and "POSIX" say nothing.
std::vector<std::string> preferredLanguages() {
    std::vector<std::string> names;
    for (std::string& language : languageNamesFromEnvironment()) {
        // Names that still carry a codeset or a modifier, such as "de_DE.UTF-8", are passed over;
        // the plain forms go on to name folders.
        if (language == "C" || language == "POSIX" || language.find('.') != std::string::npos ||
            language.find('@') != std::string::npos)
            continue;
        names.push_back(std::move(language));
    }
    // English comes last under both folder names, as the fallback for every language. An "en" from
    // the environment is merely tried twice.
    names.push_back("en");
    names.push_back("English");
    return names;
}

std::optional<std::string> lookUp(const std::filesystem::path& table, const std::string& key) {
    const PlistPtr strings = readPropertyListDictionary(table);
    return stringValueOf(dictionaryValue(static_cast<plist_t>(strings.get()), key));
}

std::string fileOf(const std::string& table) {
    return (table.empty() ? std::string("Localizable") : table) + ".strings";
}

}  // namespace

Bundle::Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::string Bundle::localizedStringForKey(const std::string& key,
                                          const std::string& value,
                                          const std::string& table) const {
    const std::string file = fileOf(table);
    for (const std::string& language : preferredLanguages()) {
        // The fallback works for each key, not each table: with de_DE preferred, a key absent from
        // de_DE.lproj is sought next in the following language's folder, so neighbouring texts may
        // differ in language.
        if (auto text = lookUp(folder_ / (language + ".lproj") / file, key))
            return *text;
    }
    return value.empty() ? key : value;
}

StringTable Bundle::stringTable(const std::string& table) const {
    StringTable strings;
    const std::string file = fileOf(table);
    for (const std::string& language : preferredLanguages()) {
        // Tables that give no dictionary are left out here, so later lookups need no null check.
        if (PlistPtr read = readPropertyListDictionary(folder_ / (language + ".lproj") / file))
            strings.languages_.push_back(std::move(read));
    }
    return strings;
}

std::string StringTable::localizedStringForKey(const std::string& key,
                                               const std::string& value) const {
    for (const PlistPtr& language : languages_) {
        if (auto text = stringValueOf(dictionaryValue(static_cast<plist_t>(language.get()), key)))
            return *text;
    }
    // An empty value counts as none given, so the key itself is returned.
    return value.empty() ? key : value;
}

}  // namespace platform
