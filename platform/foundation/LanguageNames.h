#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The user's languages for messages, best first, as GLib's
// g_get_language_names() gives them: the first of LANGUAGE (a colon list),
// LC_ALL, LC_MESSAGES and LANG that is set and not empty, each entry with
// its variants from most to least specific, then "C". Names in the C
// library's alias file ("german") are taken as they stand.
std::vector<std::string> languageNamesFromEnvironment();

// One locale name and its variants, most specific first:
// "de_DE.UTF-8@euro" gives de_DE.UTF-8@euro, de_DE@euro, de.UTF-8@euro,
// de@euro, de_DE.UTF-8, de_DE, de.UTF-8, de.
std::vector<std::string> localeVariants(std::string_view locale);

}  // namespace platform
