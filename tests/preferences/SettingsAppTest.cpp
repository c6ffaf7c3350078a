// settings-app as people and scripts use it: its command line, side-by-side
// writers, symlinks and damaged or hostile files at the settings path, and
// its window's keys.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "ChildProcess.h"
#include "DeepPropertyList.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "VirtualDisplay.h"
#include "foundation/DomainLock.h"
#include "foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::contentsOf;
using testing_support::ProgramResult;

const std::string kPane = "prefs://com.vorlanzi.quibbetpref";

class SettingsAppUse : public ::testing::Test {
  protected:
    // Runs the program under timeout, which kills it after 60 seconds, so a hang becomes a failed
    // status and not a stuck test run. withRoot is turned off by the case that passes a bare
    // "--root" itself.
    ProgramResult run(const std::vector<std::string>& args, bool withRoot = true) const {
        std::vector<std::string> argv{"timeout", "-s", "KILL", "60", QUIBBET_SETTINGS_APP};
        if (withRoot)
            argv.insert(argv.end(), {"--root", root_.path().string()});
        argv.insert(argv.end(), args.begin(), args.end());
        return testing_support::runProgramWithOutput(argv, {{"DISPLAY", ""}});
    }
    fs::path settingsFile() const {
        return root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist");
    }
    // Reads the file directly and not through the program, so a fault in "get" cannot hide one in
    // "set". A missing key gives nullopt, which tells it apart from a stored 0.
    std::optional<std::int64_t> stored(const std::string& key) const {
        const auto dict = platform::readPropertyListDictionary(settingsFile());
        plist_t value = platform::dictionaryValue(static_cast<plist_t>(dict.get()), key);
        if (!value)
            return std::nullopt;
        return platform::integerValueOf(value);
    }
    testing_support::TestDeviceRoot root_;
};

// Counts the times the settings file was put in place: every write of a
// value renames a new file over it.
class FileReplacements {
  public:
    // The descriptor is non-blocking so that count can stop when no events are left, and
    // close-on-exec so that started programs do not inherit it. Replacements made before this
    // point are not counted.
    explicit FileReplacements(const fs::path& file)
        : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The watch is on the folder, which must exist for it. A watch on the file would stay with
        // the old file once a rename put another in its place.
        fs::create_directories(file.parent_path());
        ::inotify_add_watch(fd_, file.parent_path().c_str(), IN_MOVED_TO);
    }
    ~FileReplacements() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    FileReplacements(const FileReplacements&) = delete;
    FileReplacements& operator=(const FileReplacements&) = delete;

    // Takes the waiting events off the queue and adds them to a running total. The result is the
    // number since construction, not since the last call.
    int count() {
        // Aligned for inotify_event, because the events are read in place from this buffer.
        alignas(inotify_event) char buffer[4096];
        // One read can bring several whole events. With none left, the non-blocking read gives -1
        // and the loop ends.
        for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The folder also sees other names, so only a rename onto the settings file
                // counts. The name is padded with null bytes, and comparing it as a C string
                // ignores them.
                if (event->len > 0 && name_ == event->name)
                    ++count_;
                // Events differ in size: a header of 16 bytes and a name field of 32 put the next
                // event 48 bytes further on.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

  private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

// What GTK says when something is wrong in its use: no window of ours may
// make it speak.
bool gtkComplained(const std::string& output) {
    // GLib writes its log domain before the level, as in "Gtk-WARNING", so the dash leaves out
    // other uses of the word.
    return output.find("CRITICAL") != std::string::npos ||
           output.find("-WARNING") != std::string::npos;
}

// Counts line ends, so a last line without one is not included.
int lineCount(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A value such as -30 looks like an option but must reach the row as a number. "--" is accepted
// before the command and after it, and a leading plus is dropped: +500 is stored as 500.
TEST_F(SettingsAppUse, negativeNumbersAndDoubleDashesAreValues) {
    EXPECT_EQ(run({"set", kPane, "MoreData", "-30"}).status, 0);
    EXPECT_EQ(stored("MoreData"), -30);
    EXPECT_EQ(run({"--", "set", kPane, "MonthlyLimit", "+500"}).status, 0);
    EXPECT_EQ(stored("MonthlyLimit"), 500);
    EXPECT_EQ(run({"set", "--", kPane, "MoreData", "-7"}).status, 0);
    EXPECT_EQ(stored("MoreData"), -7);
    const auto got = run({"get", kPane, "MoreData"});
    EXPECT_EQ(got.status, 0);
    EXPECT_EQ(got.output, "-7\n");
}

TEST_F(SettingsAppUse, aBadOptionGivesOneLineAndAHintAndWritesNothing) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus", "set", kPane, "MonthlyLimit", "5"},
          std::vector<std::string>{"-x", "set", kPane, "MonthlyLimit", "5"},
          std::vector<std::string>{"frobnicate", kPane},
          std::vector<std::string>{"set", kPane, "MonthlyLimit"}}) {
        const auto result = run(args);
        EXPECT_EQ(result.status, 2) << args[0];
        // Exactly two lines: the problem, then the hint.
        EXPECT_EQ(lineCount(result.output), 2) << result.output;
        EXPECT_NE(result.output.find("Try 'settings-app --help'"), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Usage"), std::string::npos) << result.output;
    }
    EXPECT_FALSE(fs::exists(settingsFile()));
    // Without the fixture's own root, so that "--root" is the last argument and lacks its folder.
    const auto missing = run({"--root"}, false);
    EXPECT_EQ(missing.status, 2) << missing.output;
}

TEST_F(SettingsAppUse, helpNamesTheProgramAndListsThePanesKeysWithWhatTheyTake) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // The C library prints "(null)" for a missing string, which would show a label or program name
    // that was not set.
    EXPECT_EQ(help.output.find("(null)"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("Usage: settings-app"), std::string::npos) << help.output;
    // The spaces are part of the match. The texts start at column 19, two past the 17 letters of
    // SpaceSavingOption, so a longer key would shift them all.
    for (const char* line :
         {"MonthlyLimit       Monthly limit (MB): a whole number from 0 to 2147483647",
          "MonthStart         Billing month starts on day: 1 to 31",
          "MoreData           Extra this month (MB): a whole number from -2147483648 to "
          "2147483647",
          "InverseBar         Inverted bars: on or off", "SpaceSavingOption  Compact layout: on",
          "WarnPercent        Warn at (% of the limit): a whole number from 0 to 100",
          "WarnAtLimit        Warn when the limit is reached: on or off"})
        EXPECT_NE(help.output.find(line), std::string::npos) << line << "\n" << help.output;
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// Each set reads the file, changes one key and puts a whole new file in place. Without a lock
// around all of it, the second writer could put back the old value of the first one's key.
TEST_F(SettingsAppUse, twoWritersSideBySideBothKeepTheirChangeEveryRound) {
    ASSERT_EQ(run({"set", kPane, "MonthStart", "15"}).status, 0);
    int lost = 0;
    for (int round = 1; round <= 40; ++round) {
        // The async policy gives each writer its own thread. A deferred call would run only at
        // get, one after the other, and the two would never meet.
        auto limit = std::async(std::launch::async, [&] {
            return run({"set", kPane, "MonthlyLimit", std::to_string(round)}).status;
        });
        auto more = std::async(std::launch::async, [&] {
            return run({"set", kPane, "MoreData", std::to_string(round)}).status;
        });
        ASSERT_EQ(limit.get(), 0);
        ASSERT_EQ(more.get(), 0);
        // Both writers have ended by now. Each round writes a new number, so a lost change shows
        // as the number of an earlier round.
        if (stored("MonthlyLimit") != round || stored("MoreData") != round)
            ++lost;
    }
    EXPECT_EQ(lost, 0) << "rounds of 40 that lost a reported change";
    EXPECT_EQ(stored("MonthStart"), 15) << "a third key outlives them all";
}

TEST_F(SettingsAppUse, aWriterThatCannotGetTheLockFailsAndSaysSo) {
    ASSERT_EQ(run({"set", kPane, "MonthlyLimit", "100"}).status, 0);
    // Opened without O_CREAT, so the lock file has to exist already; the set above made it.
    const int fd =
        ::open(platform::DomainLock::lockFileFor(settingsFile()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock belongs to this opening of the file, so the program, which opens the file itself,
    // has to wait for it.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto result = run({"set", kPane, "MonthlyLimit", "200"});
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(fd);
    // Status 1 and not 2: the command was well formed, but the write failed.
    EXPECT_EQ(result.status, 1) << result.output;
    // Far below the 60 seconds after which run kills the program, so a program that waits without
    // end fails here.
    EXPECT_LT(waited, std::chrono::seconds(15)) << "a bounded wait, not a hang";
    EXPECT_EQ(stored("MonthlyLimit"), 100);
}

TEST_F(SettingsAppUse, aSymlinkAtTheSettingsPathIsNeverWrittenThrough) {
    fs::create_directories(settingsFile().parent_path());
    const auto elsewhere = root_.path() / "elsewhere";
    fs::create_directories(elsewhere);

    // Dangling: writing must not create the file it points to.
    const auto target = elsewhere / "created.plist";
    // The rename that ends a write replaces the link itself. A program that opened the path for
    // writing would create the target instead.
    fs::create_symlink(target, settingsFile());
    EXPECT_EQ(run({"get", kPane, "MonthlyLimit"}).output, "0\n") << "read as missing";
    ASSERT_EQ(run({"set", kPane, "MonthlyLimit", "700"}).status, 0);
    // symlink_status does not follow links, so anything at all at the target's name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    EXPECT_FALSE(fs::is_symlink(settingsFile())) << "the link itself was replaced";
    EXPECT_EQ(stored("MonthlyLimit"), 700);

    // To a file elsewhere: neither read nor changed.
    const auto other = elsewhere / "other.plist";
    // The limit of 999 would show up in "get" if the link were followed. The second key would show
    // up in the new file if a write took over the target's contents.
    const std::string otherBytes =
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MonthlyLimit</key>"
        "<integer>999</integer><key>Secret</key><integer>1</integer></dict></plist>\n";
    std::ofstream(other) << otherBytes;
    fs::remove(settingsFile());
    fs::create_symlink(other, settingsFile());
    EXPECT_EQ(run({"get", kPane, "MonthlyLimit"}).output, "0\n") << "not read through the link";
    ASSERT_EQ(run({"set", kPane, "MoreData", "5"}).status, 0);
    EXPECT_EQ(contentsOf(other), otherBytes);
    EXPECT_FALSE(fs::is_symlink(settingsFile()));
    EXPECT_EQ(stored("MoreData"), 5);
    EXPECT_EQ(stored("Secret"), std::nullopt) << "nothing taken over from the link's target";

    // Nor at the lock's name.
    const auto lockTarget = elsewhere / "lock-target";
    fs::remove(platform::DomainLock::lockFileFor(settingsFile()));
    fs::create_symlink(lockTarget, platform::DomainLock::lockFileFor(settingsFile()));
    // A link in the lock's place makes the set fail instead of locking, or creating, the file it
    // points to.
    EXPECT_EQ(run({"set", kPane, "MoreData", "6"}).status, 1);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lockTarget)));
}

// A parser that calls itself for each level would run out of stack on such a file. Both formats
// are tried because each has its own parser.
TEST_F(SettingsAppUse, aDeepListAtTheSettingsPathReadsAsUnreadableAndIsReplacedOnSet) {
    for (const std::string& deep :
         {testing_support::deeplyNestedXml(200000), testing_support::deeplyNestedBinary(30000)}) {
        fs::create_directories(settingsFile().parent_path());
        // Truncated on purpose: in the second round the path holds the good file that the first
        // round's set left there.
        std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << deep;
        const auto got = run({"get", kPane, "MonthlyLimit"});
        EXPECT_EQ(got.status, 0) << got.output;
        EXPECT_EQ(got.output, "0\n") << "the default, as for a damaged file";
        ASSERT_EQ(run({"set", kPane, "MoreData", "3"}).status, 0);
        EXPECT_EQ(stored("MoreData"), 3);
        // The unreadable file gives nothing to carry over, so the new one holds only the key just
        // set.
        EXPECT_EQ(stored("MonthlyLimit"), std::nullopt);
    }
}

TEST_F(SettingsAppUse, aFileReplacedByRenamesAtAHighRateIsNeverReadTorn) {
    // Two versions of different sizes, swapped by renames as fast as can be,
    // while the program reads the limit again and again.
    auto version = [](int limit, std::size_t padding) {
        // The padding makes the two versions differ by 6000 bytes, so a read that mixed them would
        // not be a valid list.
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MonthlyLimit</key>"
               "<integer>" +
               std::to_string(limit) + "</integer><key>Note</key><string>" +
               std::string(padding, 'x') + "</string></dict></plist>\n";
    };
    fs::create_directories(settingsFile().parent_path());
    // In place before the writer starts, so even the first read finds a file.
    std::ofstream(settingsFile()) << version(1000, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        const std::string versions[] = {version(1000, 0), version(2000, 6000)};
        for (int i = 0; !stop; ++i) {
            // Each version is written and closed under a staging name first. The rename then swaps
            // it in as one step, so the settings path holds a whole file at every moment.
            const auto staged = settingsFile().string() + ".staged" + std::to_string(i % 2);
            std::ofstream(staged, std::ios::binary | std::ios::trunc) << versions[i % 2];
            fs::rename(staged, settingsFile());
        }
    });
    int torn = 0;
    constexpr int kReads = 80;
    // No ASSERT may stand between the thread's start and its join: leaving the test early would
    // destroy a running thread and end the whole program.
    for (int i = 0; i < kReads; ++i) {
        const auto got = run({"get", kPane, "MonthlyLimit"}).output;
        // A file that could not be read gives the default of 0, which counts as torn too.
        if (got != "1000\n" && got != "2000\n")
            ++torn;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads";
}

TEST_F(SettingsAppUse, theWindowClosesOnEscapeAndOnCtrlW) {
    if (const auto reason = testing_support::VirtualDisplay::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    // Each key ends the program, so each gets a new process and window.
    for (const char* key : {"Escape", "ctrl+w"}) {
        const auto appOutput = root_.path() / "settings-app.txt";
        ChildProcess app({QUIBBET_SETTINGS_APP, "--root", root_.path().string(), "open", kPane},
                         display.gtkEnvironment(), true, -1, appOutput.string());
        const std::string window = display.waitForWindow("Quibbet");
        ASSERT_FALSE(window.empty()) << contentsOf(appOutput);
        // Waits until the window has the focus; a key sent earlier could go nowhere.
        display.xdotool({"windowfocus", "--sync", window});
        display.xdotool({"key", key});
        EXPECT_EQ(app.waitForExit(10000), 0) << key << " closes the window and ends the program\n"
                                             << contentsOf(appOutput);
        EXPECT_FALSE(gtkComplained(contentsOf(appOutput))) << key << "\n" << contentsOf(appOutput);
    }
}

// A value is written when it is committed (Enter, leaving the entry,
// closing the window), never while it is typed; a text the row cannot hold
// is written never.
TEST_F(SettingsAppUse, theWindowWritesAnEntryWhenItIsCommittedNeverWhileItIsTyped) {
    if (const auto reason = testing_support::VirtualDisplay::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    testing_support::VirtualDisplay display;
    ASSERT_TRUE(display.ready());
    // Stored before the counter below is made, so this write is not in its numbers.
    ASSERT_EQ(run({"set", kPane, "MonthlyLimit", "100"}).status, 0);
    FileReplacements writes(settingsFile());
    const auto appOutput = root_.path() / "settings-app.txt";
    ChildProcess app({QUIBBET_SETTINGS_APP, "--root", root_.path().string(), "open", kPane},
                     display.gtkEnvironment(), true, -1, appOutput.string());
    const std::string window = display.waitForWindow("Quibbet");
    ASSERT_FALSE(window.empty()) << contentsOf(appOutput);
    display.xdotool({"windowfocus", "--sync", window});
    // Polls the file, since the write happens in the other process some time after the key was
    // sent.
    auto waitForStored = [&](const std::string& key, std::int64_t value) {
        for (int waited = 0; waited < 30000 && stored(key) != value; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return stored(key) == value;
    };

    // The limit's entry has the focus: typed key by key, then Enter.
    display.xdotool({"key", "ctrl+a"});
    // The delay between the keys gives a write per keystroke time to happen and be counted.
    display.xdotool({"type", "--delay", "100", "8000"});
    display.xdotool({"key", "Return"});
    ASSERT_TRUE(waitForStored("MonthlyLimit", 8000)) << contentsOf(appOutput);
    EXPECT_EQ(writes.count(), 1) << "one write for 8, 80, 800, 8000 and Enter";

    // A text the row cannot hold saves nothing, on Enter nor on leaving.
    display.xdotool({"key", "ctrl+a"});
    display.xdotool({"type", "12x"});
    // Enter must refuse 12x. The entry keeps the focus, and ctrl+a selects the refused text, so
    // the 500 typed next replaces it.
    display.xdotool({"key", "Return", "ctrl+a"});
    display.xdotool({"type", "500"});
    display.xdotool({"key", "Tab"});
    ASSERT_TRUE(waitForStored("MonthlyLimit", 500)) << "written as the focus left the entry";
    EXPECT_EQ(writes.count(), 2) << "12 and 12x were never written";

    // The day, the extra data and two switches on, the warning's percentage.
    display.xdotool({"key", "Tab", "Tab", "Tab", "Tab", "ctrl+a"});
    display.xdotool({"type", "500"});
    // Enter tries to commit 500, which is over the 100 allowed here. 75 then takes its place and
    // is left uncommitted, so that closing the window has to write it.
    display.xdotool({"key", "Return", "ctrl+a"});
    display.xdotool({"type", "75"});
    display.xdotool({"key", "Escape"});
    // The program must have ended before the file is checked, since the last write happens while
    // it closes.
    EXPECT_EQ(app.waitForExit(10000), 0) << contentsOf(appOutput);
    EXPECT_EQ(stored("WarnPercent"), 75) << "written as the window closed";
    // The three writes are 8000, 500 for the limit, and 75.
    EXPECT_EQ(writes.count(), 3) << "500 % is refused";
    EXPECT_EQ(stored("MonthlyLimit"), 500);
    EXPECT_FALSE(gtkComplained(contentsOf(appOutput))) << contentsOf(appOutput);
}

}  // namespace
