/*
 * Picks the user's message languages from environment variables and expands them into lookup
 * names. languageNamesFromEnvironment() gets one colon-separated list from messagesLocale() and
 * passes each entry in order to localeVariants(). That splits the entry with splitLocale() and
 * rebuilds it once per subset of its optional parts, so a whole entry's variants precede those of
 * the next entry. Duplicates are kept.
 */
#include "LanguageNames.h"

#include <cstdlib>

namespace platform {

namespace {

// The parts of a locale name language[_territory][.codeset][@modifier],
// each with its leading separator.
struct LocaleParts {
    std::string_view language;
    std::string_view territory;
    std::string_view codeset;
    std::string_view modifier;
};

LocaleParts splitLocale(std::string_view locale) {
    LocaleParts parts;
    const auto underscore = locale.find('_');
    // Each search starts at the separator found before it, so a dot ahead of the underscore is not
    // taken for a codeset. In "de_DE.UTF-8@euro" the separators are found at 2, 5 and 11.
    const auto dot = locale.find('.', underscore == std::string_view::npos ? 0 : underscore);
    const auto at = locale.find('@', dot != std::string_view::npos
                                         ? dot
                                         : (underscore == std::string_view::npos ? 0 : underscore));
    // A missing part starts where the next one starts, so its length comes out as zero. Working
    // from the back makes that next start known.
    const auto modifierStart = at == std::string_view::npos ? locale.size() : at;
    const auto codesetStart = dot == std::string_view::npos ? modifierStart : dot;
    const auto territoryStart = underscore == std::string_view::npos ? codesetStart : underscore;
    parts.modifier = locale.substr(modifierStart);
    parts.codeset = locale.substr(codesetStart, modifierStart - codesetStart);
    parts.territory = locale.substr(territoryStart, codesetStart - territoryStart);
    parts.language = locale.substr(0, territoryStart);
    return parts;
}

// The first of the variables that says which language messages are in.
std::string_view messagesLocale() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "C";
}

}  // namespace

std::vector<std::string> localeVariants(std::string_view locale) {
    const LocaleParts parts = splitLocale(locale);
    // The parts present, as bits; every subset of them, the fullest first,
    // counting down as GLib does (the modifier weighs most, then the
    // territory, then the codeset).
    constexpr unsigned kCodeset = 1, kTerritory = 2, kModifier = 4;
    const unsigned present = (parts.codeset.empty() ? 0 : kCodeset) |
                             (parts.territory.empty() ? 0 : kTerritory) |
                             (parts.modifier.empty() ? 0 : kModifier);
    std::vector<std::string> variants;
    // The decrement sits in the condition so that 0, the bare language, is still visited before
    // the unsigned counter would wrap. "de_DE@euro" has present = 6 and yields 6, 4, 2, 0:
    // de_DE@euro, de@euro, de_DE, de.
    for (unsigned taken = present + 1; taken-- > 0;) {
        if ((taken & ~present) != 0)
            continue;
        std::string name(parts.language);
        if (taken & kTerritory)
            name += parts.territory;
        if (taken & kCodeset)
            name += parts.codeset;
        if (taken & kModifier)
            name += parts.modifier;
        variants.push_back(std::move(name));
    }
    return variants;
}

std::vector<std::string> languageNamesFromEnvironment() {
    std::vector<std::string> names;
    std::string_view list = messagesLocale();
    while (true) {
        const auto colon = list.find(':');
        // Without a colon the count is npos, which takes the rest of the list. "de_DE:fr" ends up
        // as de_DE, de, fr, C.
        for (std::string& variant : localeVariants(list.substr(0, colon)))
            names.push_back(std::move(variant));
        if (colon == std::string_view::npos)
            break;
        list.remove_prefix(colon + 1);
    }
    names.push_back("C");
    return names;
}

}  // namespace platform
