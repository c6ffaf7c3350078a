#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A bundle folder and its string tables: <bundle>/<language>.lproj/
// <table>.strings, each a property-list dictionary. Tables are read at every
// lookup, never cached.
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

  private:
    std::filesystem::path folder_;
};

}  // namespace platform
