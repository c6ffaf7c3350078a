/*
 * Checks the settings pane from its row list down to the file on disk. The first tests load the
 * rows through the controller and turn texts into typed values; the next ones write values through
 * DefaultsDomain and look at the file's types, mode and survival of a crash. The last ones run the
 * settings program as a child process, where an accepted set changes the file and a refused one
 * must leave its bytes alone. Tests share no state: each has a device root in its own fixture
 * object.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "ChildProcess.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/DomainLock.h"
#include "foundation/PropertyList.h"
#include "preferences/DefaultsDomain.h"
#include "quibbetprefsController.h"

namespace {

using testing_support::contentsOf;

namespace fs = std::filesystem;
using preferences::PreferenceValue;
using preferences::PSSpecifier;

// A path as the device sees it; root_.resolve turns it into the real path under the test's root.
constexpr const char* kBundle = "/System/Library/PreferenceBundles/quibbetprefs.bundle";
constexpr const char* kDomain = "com.vorlanzi.quibbet";

class PrefsController : public ::testing::Test {
  protected:
    testing_support::TestDeviceRoot root_;
};

// The comparisons are between pointers, so a list built anew counts as different even when its
// rows are equal. The read counter shows whether the file was opened again.
TEST_F(PrefsController, readsTheRowListOnceAndKeepsIt) {
    quibbetprefs::quibbetprefsController controller(root_.resolve(kBundle));
    const auto first = controller.specifiers();
    ASSERT_TRUE(first);
    EXPECT_EQ(controller.specifiers(), first) << "the same list";
    EXPECT_EQ(controller.rowListReads(), 1);

    controller.reloadSpecifiers();
    const auto again = controller.specifiers();
    EXPECT_NE(again, first);
    EXPECT_EQ(controller.rowListReads(), 2);
}

// A failed load must not be kept as the result, or the pane would stay empty after the file is
// back. The three reads are the missing file, the list without rows and the restored file.
TEST_F(PrefsController, aRowListThatFailsToLoadIsTriedAgainNextTime) {
    const auto list = root_.resolve(kBundle) / "quibbetprefs.plist";
    const auto saved = root_.path() / "saved.plist";
    fs::rename(list, saved);
    quibbetprefs::quibbetprefsController controller(root_.resolve(kBundle));
    EXPECT_EQ(controller.specifiers(), nullptr);
    // The temporary stream closes at the end of the statement, so the controller reads a complete
    // file.
    std::ofstream(list) << "<plist><dict><key>items</key><array/></dict></plist>";
    EXPECT_EQ(controller.specifiers(), nullptr) << "no rows is no list";
    fs::remove(list);
    fs::rename(saved, list);
    EXPECT_NE(controller.specifiers(), nullptr);
    EXPECT_EQ(controller.rowListReads(), 3);
}

TEST_F(PrefsController, everyRowWritesTheWidgetsDomainUnderItsKey) {
    quibbetprefs::quibbetprefsController controller(root_.resolve(kBundle));
    const auto rows = controller.specifiers();
    ASSERT_TRUE(rows);
    std::map<std::string, PSSpecifier::Kind> kinds;
    int groups = 0;
    for (const auto& row : *rows) {
        // A group is a heading without a key or value of its own, so the checks for stored
        // settings below do not apply to it.
        if (row->kind == PSSpecifier::Kind::Group) {
            ++groups;
            EXPECT_FALSE(row->footerText.empty()) << row->label << " explains itself";
            continue;
        }
        EXPECT_EQ(row->defaults, kDomain) << row->label;
        ASSERT_TRUE(row->defaultValue) << row->label;
        kinds[row->key] = row->kind;
    }
    EXPECT_EQ(groups, 4);
    // The whole map is compared, so a row that is added, dropped or given another kind fails here,
    // whatever the order of the rows.
    EXPECT_EQ(kinds, (std::map<std::string, PSSpecifier::Kind>{
                         {"CountedInterfaces", PSSpecifier::Kind::EditText},
                         {"MonthlyLimit", PSSpecifier::Kind::EditText},
                         {"MonthStart", PSSpecifier::Kind::List},
                         {"MoreData", PSSpecifier::Kind::EditText},
                         {"WarnPercent", PSSpecifier::Kind::EditText},
                         {"WarnAtLimit", PSSpecifier::Kind::Switch},
                         {"InverseBar", PSSpecifier::Kind::Switch},
                         {"SpaceSavingOption", PSSpecifier::Kind::Switch}}));
    for (const auto& row : *rows) {
        if (row->key == "MonthStart") {
            // The size and both ends together pin the choice to the days 1 to 31.
            EXPECT_EQ(row->validValues.size(), 31u);
            EXPECT_EQ(row->validValues.front(), 1);
            EXPECT_EQ(row->validValues.back(), 31);
        }
        // Every edit row but the links' patterns holds a number.
        if (row->kind == PSSpecifier::Kind::EditText) {
            EXPECT_EQ(row->numeric, row->key != "CountedInterfaces") << row->key;
        }
    }
}

// One text as typed into a row of the given kind. An empty value means that the row must refuse
// the text.
struct TextCase {
    PSSpecifier::Kind kind;
    const char* text;
    std::optional<PreferenceValue> value;
};

class RowValues : public ::testing::TestWithParam<TextCase> {};

// One row is set up with the fields of every kind, and the kind alone decides which of them count.
// A refusal must also give its reason in why.
TEST_P(RowValues, takeWhatTheRowCanHoldAndRefuseTheRest) {
    PSSpecifier row;
    row.kind = GetParam().kind;
    row.label = "row";
    row.key = "k";
    row.numeric = true;
    // The gap between 2 and 31 is deliberate data for a list row: a value counts by being in the
    // list.
    row.validValues = {1, 2, 31};
    row.validTitles = {"1", "2", "31"};
    std::string why;
    EXPECT_EQ(row.valueFromText(GetParam().text, why), GetParam().value) << GetParam().text;
    if (!GetParam().value) {
        EXPECT_FALSE(why.empty());
    }
}

// Numbers come back as integers and switches as booleans, and case does not matter for a switch.
// 99999999999 would fit 64 bits but is past 2147483647, and it is refused. 32 and 0 are good
// numbers that the list does not hold.
INSTANTIATE_TEST_SUITE_P(
    Texts,
    RowValues,
    ::testing::Values(
        TextCase{PSSpecifier::Kind::EditText, "1000", PreferenceValue{std::int64_t{1000}}},
        TextCase{PSSpecifier::Kind::EditText, "-5", PreferenceValue{std::int64_t{-5}}},
        TextCase{PSSpecifier::Kind::EditText, "12x", std::nullopt},
        TextCase{PSSpecifier::Kind::EditText, "", std::nullopt},
        TextCase{PSSpecifier::Kind::EditText, "99999999999", std::nullopt},
        TextCase{PSSpecifier::Kind::Switch, "on", PreferenceValue{true}},
        TextCase{PSSpecifier::Kind::Switch, "FALSE", PreferenceValue{false}},
        TextCase{PSSpecifier::Kind::Switch, "maybe", std::nullopt},
        TextCase{PSSpecifier::Kind::List, "31", PreferenceValue{std::int64_t{31}}},
        TextCase{PSSpecifier::Kind::List, "32", std::nullopt},
        TextCase{PSSpecifier::Kind::List, "0", std::nullopt}));

// Works on DefaultsDomain without the controller. root_ is declared first because domain_ is built
// from its device.
class Domain : public ::testing::Test {
  protected:
    testing_support::TestDeviceRoot root_{false};
    preferences::DefaultsDomain domain_{root_.device(), kDomain};
};

// Each write replaces the whole file, so it has to carry over the keys it does not change. "Other"
// is written first and must outlive two later writes.
TEST_F(Domain, aChangedKeyIsWrittenWithItsTypeAndTheOthersStay) {
    ASSERT_TRUE(domain_.setValue("Other", PreferenceValue{std::string("kept")}));
    ASSERT_TRUE(domain_.setValue("MonthlyLimit", PreferenceValue{std::int64_t{1000}}));
    ASSERT_TRUE(domain_.setValue("InverseBar", PreferenceValue{true}));
    const auto dict = platform::readPropertyListDictionary(domain_.file());
    ASSERT_TRUE(dict);
    plist_t limit = platform::dictionaryValue(static_cast<plist_t>(dict.get()), "MonthlyLimit");
    // The node types are checked as well as the values, since a number stored as text would read
    // differently to other users of the file.
    EXPECT_EQ(plist_get_node_type(limit), PLIST_UINT);
    EXPECT_EQ(platform::intValueOf(limit), 1000);
    EXPECT_EQ(plist_get_node_type(
                  platform::dictionaryValue(static_cast<plist_t>(dict.get()), "InverseBar")),
              PLIST_BOOLEAN);
    EXPECT_EQ(domain_.valueForKey("Other"), PreferenceValue{std::string("kept")});
    // Lists the folder after three finished writes. The lock file stays between writes, so it
    // belongs to the expected set.
    std::set<fs::path> left;
    for (const auto& entry : fs::directory_iterator(domain_.file().parent_path()))
        left.insert(entry.path());
    EXPECT_EQ(left, (std::set<fs::path>{domain_.file(),
                                        platform::DomainLock::lockFileFor(domain_.file())}))
        << "no staging file left, only the file and its writers' lock";
}

TEST_F(Domain, theSettingsFileIsTheUsersAloneAlsoWhenAnOpenOneWasThere) {
    fs::create_directories(domain_.file().parent_path());
    std::ofstream(domain_.file()) << "<plist version=\"1.0\"><dict/></plist>\n";
    // Set explicitly, because the mode of a newly created file depends on the umask.
    ASSERT_EQ(::chmod(domain_.file().c_str(), 0644), 0);
    ASSERT_TRUE(domain_.setValue("MonthlyLimit", PreferenceValue{std::int64_t{1000}}));
    struct stat status {};
    ASSERT_EQ(::stat(domain_.file().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0644 before the write, 0600
    // after it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(Domain, aCrashBeforeTheRenameLeavesTheOldFileWhole) {
    ASSERT_TRUE(domain_.setValue("MonthlyLimit", PreferenceValue{std::int64_t{1000}}));
    const std::string before = contentsOf(domain_.file());
    // The crash happens in a child process, so the test itself lives on to look at the file. The
    // function passed to setValue runs once the new file is written and before it is renamed.
    // _exit skips destructors and exit handlers, so the child does not clean up the root that the
    // parent still uses.
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The writer dies with the new file on disk and the rename not done.
        domain_.setValue("MonthlyLimit", PreferenceValue{std::int64_t{5}}, [] { ::_exit(9); });
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    // The exit status means something only if the child exited by itself, so this comes first. A
    // status of 0 would show that the function before the rename never ran.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "stopped between write and rename";
    EXPECT_EQ(contentsOf(domain_.file()), before);
    EXPECT_EQ(domain_.valueForKey("MonthlyLimit"), PreferenceValue{std::int64_t{1000}});
}

// The domain's name becomes part of the file's path, so a name with steps upward could lead out of
// the preferences folder. setValue answers false instead of writing.
TEST_F(Domain, aDomainThatIsAPathIsRefused) {
    preferences::DefaultsDomain sneaky(root_.device(), "../../evil");
    EXPECT_FALSE(sneaky.setValue("x", PreferenceValue{true}));
    EXPECT_FALSE(fs::exists(root_.resolve("/var/evil.plist")));
}

// The program as scripts use it.
class SettingsApp : public ::testing::Test {
  protected:
    // Puts the program and its root in front of the arguments. Both display variables are emptied,
    // so the program finds no display and "open" prints the rows as text.
    testing_support::ProgramResult run(std::vector<std::string> args) {
        args.insert(args.begin(), {QUIBBET_SETTINGS_APP, "--root", root_.path().string()});
        return testing_support::runProgramWithOutput(args,
                                                     {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    }
    fs::path settingsFile() const {
        return root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist");
    }
    testing_support::TestDeviceRoot root_;
    const std::string pane_ = "prefs://com.vorlanzi.quibbetpref";
};

TEST_F(SettingsApp, setAndGetEachKey) {
    // A vector and not a map, because WarnPercent appears twice: 0 and 100 are the ends of its
    // range and both must be accepted.
    const std::vector<std::pair<std::string, std::string>> changes{
        {"MonthlyLimit", "1000"}, {"MonthStart", "15"},         {"MoreData", "20"},
        {"InverseBar", "on"},     {"SpaceSavingOption", "off"}, {"WarnPercent", "0"},
        {"WarnPercent", "100"},   {"WarnAtLimit", "off"}};
    for (const auto& [key, value] : changes)
        ASSERT_EQ(run({"set", pane_, key, value}).status, 0) << key;
    for (const auto& [key, value] : changes) {
        // The second write of WarnPercent replaced the first, so only 100 can be read back.
        if (key != "WarnPercent" || value == "100") {
            EXPECT_EQ(run({"get", pane_, key}).output, value + "\n") << key;
        }
    }
    const auto open = run({"open", pane_});
    EXPECT_EQ(open.status, 0);
    EXPECT_NE(open.output.find("Monthly limit (MB) [MonthlyLimit]: 1000"), std::string::npos)
        << open.output;
    EXPECT_NE(open.output.find("Inverted bars [InverseBar]: on"), std::string::npos);
}

// Adds a parameter to the existing fixture, so run and settingsFile can be used here too.
class RefusedSet : public SettingsApp,
                   public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(RefusedSet, leavesTheFileByteForByteAndExitsTwo) {
    // A good value goes in first, so there is a file whose bytes a refused command could damage.
    ASSERT_EQ(run({"set", pane_, "MonthlyLimit", "1000"}).status, 0);
    const std::string before = contentsOf(settingsFile());
    const auto result = run(GetParam());
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_FALSE(result.output.empty()) << "says why";
    EXPECT_LE(std::count(result.output.begin(), result.output.end(), '\n'), 2)
        << "the problem and at most a hint, never the whole usage:\n"
        << result.output;
    EXPECT_EQ(contentsOf(settingsFile()), before);
}

// Besides wrong panes, keys and argument counts, the cases sit just outside the ranges: 0 and 32
// for a day from 1 to 31, -5 and 101 for a percentage from 0 to 100. 3000000000 is past the 32-bit
// limit of 2147483647. A number may carry one sign, not two, and the monthly limit may not be
// negative.
INSTANTIATE_TEST_SUITE_P(
    Values,
    RefusedSet,
    ::testing::Values(
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit", "1o00"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthStart", "32"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "InverseBar", "maybe"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "Colour", "red"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.other", "MonthlyLimit", "5"},
        std::vector<std::string>{"set", "https://example.org", "MonthlyLimit", "5"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit"},
        std::vector<std::string>{"remove", "prefs://com.vorlanzi.quibbetpref"},
        std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit", "+-5"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MoreData", "++5"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit", "-5"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit",
                                 "--root=/etc"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MoreData",
                                 "3000000000"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "MonthStart", "0"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "WarnPercent", "500"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "WarnPercent", "-5"},
        std::vector<std::string>{"set", "prefs://com.vorlanzi.quibbetpref", "WarnPercent", "101"},
        std::vector<std::string>{"-x", "set", "prefs://com.vorlanzi.quibbetpref", "MonthlyLimit",
                                 "5"}));

// Asked-for help exits with 0, unlike the 2 of a refused command.
TEST_F(SettingsApp, helpIsNoError) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("set prefs://PANE KEY VALUE"), std::string::npos);
}

}  // namespace
