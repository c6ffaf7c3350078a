/*
 * Checks the file operations for copying, removing, creating folders and reading sizes against a
 * real temporary folder. The copy tests look at the target and also count the folder's entries,
 * which shows up a partial or staging file left behind by success or failure. Failures are
 * reported through return values, with an empty optional for a size that can't be read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/FileManager.h"

namespace {

using testing_support::contentsOf;

namespace fm = platform::FileManager;
namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed before the next statement reads it.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Counts hidden files too, but does not descend into subfolders.
std::size_t entriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// The folder starts empty, so the entry counts below are exact.
class FileManagerTest : public ::testing::Test {
  protected:
    testing_support::TestDeviceRoot root_{false};
};

TEST_F(FileManagerTest, copyNeverOverwritesAndLeavesNoStagingFiles) {
    const auto source = root_.path() / "source";
    const auto target = root_.path() / "target";
    writeText(source, "new contents");
    writeText(target, "old contents");

    EXPECT_FALSE(fm::copyItemAtPath(source, target));
    EXPECT_EQ(contentsOf(target), "old contents");
    // The two entries are source and target; a third would be a leftover of the refused copy.
    EXPECT_EQ(entriesIn(root_.path()), 2u);

    ASSERT_TRUE(fm::removeItemAtPath(target));
    EXPECT_TRUE(fm::copyItemAtPath(source, target));
    EXPECT_EQ(contentsOf(target), "new contents");
    EXPECT_EQ(entriesIn(root_.path()), 2u);
}

TEST_F(FileManagerTest, copyOfAMissingFileFailsAndCreatesNothing) {
    EXPECT_FALSE(fm::copyItemAtPath(root_.path() / "missing", root_.path() / "target"));
    EXPECT_FALSE(fm::fileExistsAtPath(root_.path() / "target"));
    EXPECT_EQ(entriesIn(root_.path()), 0u);
}

TEST_F(FileManagerTest, copyKeepsEveryByteAndThePermissionBits) {
    // Larger than one read, and not a multiple of it.
    std::string bytes;
    // 7919 is odd, so the values run through all 256 bytes before they repeat, zero and line ends
    // included. The product stays below 800 million and fits an int.
    for (int i = 0; i < 100'003; ++i)
        bytes.push_back(static_cast<char>((i * 7919) % 256));
    const auto source = root_.path() / "source";
    const auto target = root_.path() / "target";
    writeText(source, bytes);
    // 0640 is unlike the 0644 a new file gets under the common umask 022, so a target with default
    // permissions would be noticed.
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);

    ASSERT_TRUE(fm::copyItemAtPath(source, target));
    EXPECT_EQ(contentsOf(target), bytes);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(entriesIn(root_.path()), 2u);
}

class CopyFromNoRegularFile : public FileManagerTest,
                              public ::testing::WithParamInterface<const char*> {};

// The FIFO case would hang rather than fail if the copy opened its source for reading before
// checking what kind of file it is.
TEST_P(CopyFromNoRegularFile, failsAtOnceAndCreatesNothing) {
    const auto source = root_.path() / "source";
    if (std::string_view(GetParam()) == "folder")
        ASSERT_TRUE(fs::create_directory(source));
    else
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0) << "a FIFO with no writer: opening it to read "
                                                        "would block";
    EXPECT_FALSE(fm::copyItemAtPath(source, root_.path() / "target"));
    EXPECT_FALSE(fm::fileExistsAtPath(root_.path() / "target"));
    EXPECT_EQ(entriesIn(root_.path()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sources, CopyFromNoRegularFile, ::testing::Values("folder", "fifo"));

TEST_F(FileManagerTest, createsIntermediateFoldersAndReportsSizes) {
    const auto folder = root_.path() / "a/b/c";
    // Without intermediates the call fails, because "a/b" does not exist yet.
    EXPECT_FALSE(fm::createDirectoryAtPath(folder, false));
    EXPECT_TRUE(fm::createDirectoryAtPath(folder, true));
    EXPECT_TRUE(fm::createDirectoryAtPath(folder, true)) << "an existing folder is fine";
    writeText(folder / "file", std::string(499, 'x'));
    EXPECT_EQ(fm::fileSizeAtPath(folder / "file"), 499u);
    // A missing file has no size, which is different from an empty file's size of 0.
    EXPECT_EQ(fm::fileSizeAtPath(folder / "none"), std::nullopt);
    EXPECT_FALSE(fm::removeItemAtPath(folder / "none"));
}

}  // namespace
