/*
 * Compares the language list the platform code derives from the environment with the one GLib
 * gives for the same variables. Each case clears the four locale variables, sets its own and asks
 * both sides, so GLib is the reference and the cases need no expected lists. The expansion of a
 * single locale name into its variants is checked apart, against lists written out in full.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/LanguageNames.h"

namespace {

// Strongest variable first. The arrays built from a LanguageEnvironment use the same order, and an
// index pairs name and value, so a change here has to be made there too.
constexpr std::array<const char*, 4> kVariables{"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// One environment: a value per variable, unset where empty optional.
struct LanguageEnvironment {
    // An unset variable and one set to "" are different cases, which a plain empty string could
    // not tell apart.
    std::optional<const char*> language, lcAll, lcMessages, lang;
};

// GoogleTest finds this function through the namespace of its argument and uses it to describe a
// failing case; without it the message would show raw bytes.
void PrintTo(const LanguageEnvironment& environment, std::ostream* out) {
    const std::array<std::optional<const char*>, 4> values{
        environment.language, environment.lcAll, environment.lcMessages, environment.lang};
    for (std::size_t i = 0; i < kVariables.size(); ++i)
        *out << kVariables[i] << "=" << (values[i] ? *values[i] : "(unset)") << " ";
}

class LanguageNames : public ::testing::TestWithParam<LanguageEnvironment> {
  protected:
    void SetUp() override {
        for (const char* name : kVariables) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : kVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Sets values but does not clear any, so it relies on SetUp having unset all four variables.
    void setEnvironment(const LanguageEnvironment& environment) {
        const std::array<std::optional<const char*>, 4> values{
            environment.language, environment.lcAll, environment.lcMessages, environment.lang};
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (values[i])
                ::setenv(kVariables[i], *values[i], 1);
        }
    }
    std::vector<std::pair<std::string, std::string>> saved_;
};

// The array ends with a null pointer and belongs to GLib, so the names are copied and nothing is
// freed.
std::vector<std::string> glibLanguageNames() {
    std::vector<std::string> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    return names;
}

// The order of the names counts as well, since a lookup takes the first language that has a text.
TEST_P(LanguageNames, areGLibsForTheSameEnvironment) {
    setEnvironment(GetParam());
    EXPECT_EQ(platform::languageNamesFromEnvironment(), glibLanguageNames());
}

// Converts to an empty optional in whichever field it stands, which keeps each case in the order
// LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
constexpr std::nullopt_t unset = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Environments,
    LanguageNames,
    ::testing::Values(LanguageEnvironment{unset, unset, unset, unset},
                      LanguageEnvironment{unset, unset, unset, "de_DE.UTF-8"},
                      LanguageEnvironment{unset, unset, unset, "de_DE.UTF-8@euro"},
                      LanguageEnvironment{unset, unset, unset, "C.UTF-8"},
                      LanguageEnvironment{unset, unset, unset, "POSIX"},
                      LanguageEnvironment{unset, unset, unset, "sr_RS@latin"},
                      // The first one set and not empty wins; the rest is not read.
                      LanguageEnvironment{"fr:de_AT", "pt_BR.UTF-8", "it_IT", "de_DE.UTF-8"},
                      LanguageEnvironment{"", "pt_BR.UTF-8", "it_IT", "de_DE.UTF-8"},
                      LanguageEnvironment{unset, "", "it_IT.ISO-8859-1", "de_DE.UTF-8"},
                      LanguageEnvironment{unset, "C", unset, "de_DE.UTF-8"},
                      LanguageEnvironment{unset, unset, "", "en_GB.UTF-8"},
                      // Lists with empty entries and odd orders of the separators.
                      LanguageEnvironment{"de_DE.UTF-8@euro:fr_FR:en", unset, unset, unset},
                      LanguageEnvironment{"de::en:", unset, unset, unset},
                      LanguageEnvironment{":", unset, unset, unset},
                      LanguageEnvironment{unset, unset, unset, "de@euro_DE"},
                      LanguageEnvironment{unset, unset, unset, "de_DE@euro.UTF-8"},
                      LanguageEnvironment{unset, unset, unset, "en.UTF-8_US"},
                      LanguageEnvironment{unset, unset, unset, "_DE.@"},
                      LanguageEnvironment{unset, unset, unset, "de_DE_AT.UTF-8.x@a@b"}));

// Territory, codeset and modifier can each be present or dropped, so three parts give 2 x 2 x 2 =
// 8 names, one part gives two and a bare language one. The codeset is dropped first, then the
// territory, and the modifier last: "de@euro" comes before "de_DE.UTF-8".
TEST(LocaleVariants, goFromTheWholeNameToTheBareLanguage) {
    EXPECT_EQ(platform::localeVariants("de_DE.UTF-8@euro"),
              (std::vector<std::string>{"de_DE.UTF-8@euro", "de_DE@euro", "de.UTF-8@euro",
                                        "de@euro", "de_DE.UTF-8", "de_DE", "de.UTF-8", "de"}));
    EXPECT_EQ(platform::localeVariants("pt_BR"), (std::vector<std::string>{"pt_BR", "pt"}));
    EXPECT_EQ(platform::localeVariants("en"), (std::vector<std::string>{"en"}));
}

}  // namespace
