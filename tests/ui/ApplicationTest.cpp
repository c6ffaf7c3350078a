/*
 * Checks which addresses openURL hands to a program and with what arguments. An injected launcher
 * records each argument list instead of starting anything, and a table pairs addresses with the
 * expected list. Separate tests cover a launcher that fails and the real one.
 */
#include <gtest/gtest.h>

#include "ui/Application.h"

namespace {

struct UrlCase {
    const char* url;
    std::vector<std::string> expected;  // empty: not opened
};

class OpenUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenUrl, sendsWebAndSettingsAddressesToTheirProgramAsOneArgument) {
    std::vector<std::vector<std::string>> launched;
    ui::Application application([&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return true;
    });
    const bool opened = application.openURL(GetParam().url);
    // The return value and the recorded launches are checked separately, so a refusal that still
    // started something would fail.
    EXPECT_EQ(opened, !GetParam().expected.empty());
    if (GetParam().expected.empty())
        EXPECT_TRUE(launched.empty());
    else
        EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{GetParam().expected}));
}

INSTANTIATE_TEST_SUITE_P(
    Addresses,
    OpenUrl,
    ::testing::Values(
        UrlCase{"https://vorlanzi.com/quibbet", {"xdg-open", "https://vorlanzi.com/quibbet"}},
        UrlCase{"http://example.org/a b;rm -rf ~", {"xdg-open", "http://example.org/a b;rm -rf ~"}},
        UrlCase{"HTTPS://EXAMPLE.ORG", {"xdg-open", "HTTPS://EXAMPLE.ORG"}},
        UrlCase{"prefs://com.vorlanzi.quibbetpref",
                {"settings-app", "open", "prefs://com.vorlanzi.quibbetpref"}},
        UrlCase{"file:///etc/passwd", {}},
        UrlCase{"javascript:alert(1)", {}},
        UrlCase{"ftp://x", {}},
        UrlCase{"https://x\n--help", {}},
        UrlCase{"-https://x", {}},
        UrlCase{"", {}},
        UrlCase{"http://", {}}));

TEST(OpenUrlFailure, aProgramThatCannotStartIsReportedToTheCaller) {
    ui::Application application([](const std::vector<std::string>&) { return false; });
    // The table above accepts this address, so the false can only come from the launcher.
    EXPECT_FALSE(application.openURL("prefs://com.vorlanzi.quibbetpref"));
}

TEST(OpenUrlFailure, theRealLauncherReportsAMissingProgram) {
    const auto launch = ui::Application::spawnLauncher();
    EXPECT_FALSE(launch({"quibbet-no-such-program-anywhere", "x"}));
    // A program that exists must give true, or a launcher that always failed would pass the line
    // before.
    EXPECT_TRUE(launch({"true"}));
}

}  // namespace
