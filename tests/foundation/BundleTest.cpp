/*
 * Checks how a bundle finds the text for a key: in the tables of the user's languages first, then
 * in the English one, and last the value or key the caller gave. Each test starts without locale
 * variables and with a folder holding an English and a smaller German table. A test sets the
 * variable it is about, opens a bundle on that folder and asks for a key, either directly or
 * through the table object the bundle hands out.
 */
#include <gtest/gtest.h>

#include "TestDeviceRoot.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace {

class BundleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The environment belongs to the whole process, and LANGUAGE outranks the other three: a
        // LANGUAGE=fr left from the shell would decide a case that sets only LANG. Only variables
        // that had a value are saved, so an unset one stays unset afterwards.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        writeTable("en", {{"Cancel", "Cancel"}, {"Settings", "Settings"}});
        // German leaves out "Settings", so that key asked for under de_DE has to come from the
        // English table.
        writeTable("de", {{"Cancel", "Abbrechen"}});
    }
    void TearDown() override {
        // Clearing comes first because a test may have set a variable that has no entry in saved_.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Writing a language a second time replaces its table, which the tests with their own German
    // text rely on. The dictionary takes ownership of each new string node, so only the dictionary
    // itself needs releasing.
    void writeTable(const std::string& language,
                    const std::vector<std::pair<const char*, const char*>>& entries) {
        platform::PlistPtr dict(plist_new_dict());
        for (const auto& [key, value] : entries)
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key, plist_new_string(value));
        platform::writePropertyListFile(
            root_.path() / (language + ".lproj") / "Localizable.strings",
            static_cast<plist_t>(dict.get()), platform::PlistFormat::Binary);
    }
    testing_support::TestDeviceRoot root_{false};
    std::vector<std::pair<std::string, std::string>> saved_;
};

// A null variable means that no locale variable is set at all.
struct LookupCase {
    const char* variable;
    const char* value;
    const char* key;
    const char* expected;
};

class BundleLookup : public BundleTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(BundleLookup, takesTheUsersLanguageThenEnglishThenTheKey) {
    if (GetParam().variable)
        ::setenv(GetParam().variable, GetParam().value, 1);
    const platform::Bundle bundle(root_.path());
    // The key is passed as the fallback value too, so "Unknown key" comes back as itself.
    EXPECT_EQ(bundle.localizedStringForKey(GetParam().key, GetParam().key), GetParam().expected);
    // The table read once gives what a lookup of its own gives.
    EXPECT_EQ(bundle.stringTable().localizedStringForKey(GetParam().key, GetParam().key),
              GetParam().expected);
}

// The de_DE and de_AT cases are served by the "de" table. "fr:de" passes over French, which has no
// table, and stops at German.
INSTANTIATE_TEST_SUITE_P(
    Lookups,
    BundleLookup,
    ::testing::Values(LookupCase{"LANG", "de_DE.UTF-8", "Cancel", "Abbrechen"},
                      LookupCase{"LANG", "de_DE.UTF-8", "Settings", "Settings"},
                      LookupCase{"LC_ALL", "de_AT.UTF-8", "Cancel", "Abbrechen"},
                      LookupCase{"LANGUAGE", "fr:de", "Cancel", "Abbrechen"},
                      LookupCase{"LANG", "fr_FR.UTF-8", "Cancel", "Cancel"},
                      LookupCase{nullptr, nullptr, "Cancel", "Cancel"},
                      LookupCase{"LANG", "de_DE.UTF-8", "Unknown key", "Unknown key"}));

TEST_F(BundleTest, anEntryWithAnEmptyTextGivesThatTextNotTheKey) {
    // An entry that is present but empty counts as found, so neither the English table nor the
    // fallback is used.
    writeTable("de", {{"Cancel", ""}});
    ::setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(platform::Bundle(root_.path()).localizedStringForKey("Cancel", "Cancel"), "");
}

TEST_F(BundleTest, aMissingBundleOrTableGivesTheValueOrTheKey) {
    const platform::Bundle nowhere(root_.path() / "missing.bundle");
    EXPECT_EQ(nowhere.localizedStringForKey("Cancel", "Cancel"), "Cancel");
    EXPECT_EQ(nowhere.localizedStringForKey("Cancel"), "Cancel");
    // Where both are given, the value wins over the key.
    EXPECT_EQ(nowhere.localizedStringForKey("Cancel", "Abort"), "Abort");
    EXPECT_EQ(nowhere.stringTable().localizedStringForKey("Cancel"), "Cancel");
    EXPECT_EQ(nowhere.stringTable().localizedStringForKey("Cancel", "Abort"), "Abort");
}

TEST_F(BundleTest, aTableReadOnceKeepsTheTextsOfItsMoment) {
    ::setenv("LANG", "de_DE.UTF-8", 1);
    // The bundle is a temporary that is gone after this statement; the table has to live on
    // without it.
    const platform::StringTable strings = platform::Bundle(root_.path()).stringTable();
    writeTable("de", {{"Cancel", "Abbruch"}});
    EXPECT_EQ(strings.localizedStringForKey("Cancel"), "Abbrechen");
    EXPECT_EQ(platform::Bundle(root_.path()).localizedStringForKey("Cancel"), "Abbruch");
}

}  // namespace
