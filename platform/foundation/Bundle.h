#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "PropertyList.h"

namespace platform {

// A bundle folder and its string tables: <bundle>/<language>.lproj/
// <table>.strings, each a property-list dictionary. Tables are read at every
// lookup, never cached.
class Bundle;

// One string table of a bundle in the user's languages, read once: for a
// program that looks up several texts at one moment.
class StringTable {
  public:
    // As Bundle::localizedStringForKey, from the files as they were read.
    std::string localizedStringForKey(const std::string& key, const std::string& value = {}) const;

  private:
    friend class Bundle;
    std::vector<PlistPtr> languages_;  // best first; those without the file left out
};

class Bundle {
  public:
    explicit Bundle(std::filesystem::path folder);
    static Bundle bundleWithPath(const std::filesystem::path& folder) { return Bundle(folder); }

    const std::filesystem::path& bundlePath() const { return folder_; }

    // The text for `key` in the user's language (from LANGUAGE, LC_ALL,
    // LC_MESSAGES and LANG, as gettext and GLib read them), else in English, else
    // `value`, else the key itself. An empty table name is "Localizable".
    std::string localizedStringForKey(const std::string& key,
                                      const std::string& value = {},
                                      const std::string& table = {}) const;
    // The table (an empty name is "Localizable") read now, for many lookups.
    StringTable stringTable(const std::string& table = {}) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace platform
