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
        if (language == "C" || language == "POSIX" || language.find('.') != std::string::npos ||
            language.find('@') != std::string::npos)
            continue;
        names.push_back(std::move(language));
    }
    names.push_back("en");
    names.push_back("English");
    return names;
}

std::optional<std::string> lookUp(const std::filesystem::path& table, const std::string& key) {
    const PlistPtr strings = readPropertyListDictionary(table);
    return stringValueOf(dictionaryValue(static_cast<plist_t>(strings.get()), key));
}

}  // namespace

Bundle::Bundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::string Bundle::localizedStringForKey(const std::string& key,
                                          const std::string& value,
                                          const std::string& table) const {
    const std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
    for (const std::string& language : preferredLanguages()) {
        if (auto text = lookUp(folder_ / (language + ".lproj") / file, key))
            return *text;
    }
    return value.empty() ? key : value;
}

}  // namespace platform
