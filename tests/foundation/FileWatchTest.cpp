/*
 * Checks that a file watch reports a change to its file once and stays quiet otherwise. A test
 * registers a path and gets a token, then repeats the same pair of steps: refresh() takes in what
 * happened and takeChanged() answers for the token. The path may lie in a folder that does not
 * exist yet or that is removed and made again.
 */
#include "foundation/FileWatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class FileWatchTest : public ::testing::Test {
  protected:
    fs::path folder() const { return root_.path() / "prefs"; }
    fs::path file() const { return folder() / "settings.plist"; }
    void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    testing_support::TestDeviceRoot root_{false};
};

// The steps build on each other: each expects the previous change to have been taken already.
TEST_F(FileWatchTest, seesEveryWayAFileBecomesAnotherAndNothingElse) {
    fs::create_directories(folder());
    write(file(), "one");
    platform::FileWatch watch;
    const auto token = watch.watch(file());
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token)) << "the first look reads the file";
    watch.refresh();
    EXPECT_FALSE(watch.takeChanged(token)) << "nothing happened";

    write(folder() / "other.plist", "not ours");
    watch.refresh();
    EXPECT_FALSE(watch.takeChanged(token)) << "another file of the folder";

    write(file(), "two");  // in place
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token));
    write(folder() / "staged", "three");
    // The rename puts a different file under the same name, so following only the file first
    // opened would miss it.
    fs::rename(folder() / "staged", file());  // replaced, as writers do
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token));
    // The contents stay the same and the time moves backwards; a test for "newer than before"
    // would not see this.
    fs::last_write_time(file(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token)) << "its times set back";
    fs::remove(file());
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token));
    watch.refresh();
    // A removal is reported once, not at each look while the file is missing.
    EXPECT_FALSE(watch.takeChanged(token));
}

TEST_F(FileWatchTest, aFolderThatComesLaterOrIsMadeAgainIsWatchedFromThen) {
    platform::FileWatch watch;
    const auto token = watch.watch(file());
    watch.refresh();
    // With no folder there is nothing to be notified by, so the answer is "changed" rather than a
    // possible miss.
    EXPECT_TRUE(watch.takeChanged(token)) << "no folder to watch: every look reads";
    fs::create_directories(folder());
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token)) << "watched from this look on";
    watch.refresh();
    EXPECT_FALSE(watch.takeChanged(token));
    // The folder removed and made again: the old watch is gone with it.
    fs::remove_all(folder());
    // The new folder has the same path but is another directory, so a watch on the old one says
    // nothing about it. The write after the next quiet look proves that the new folder is really
    // being watched.
    fs::create_directories(folder());
    write(file(), "back");
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token)) << "its folder went: watched anew";
    watch.refresh();
    EXPECT_FALSE(watch.takeChanged(token));
    write(file(), "again");
    watch.refresh();
    EXPECT_TRUE(watch.takeChanged(token));
    watch.refresh();
    EXPECT_FALSE(watch.takeChanged(token));
}

}  // namespace
