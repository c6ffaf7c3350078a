// Files read through one descriptor: never through a symlink, never a FIFO
// or a folder, and never a mixture of two versions of a file replaced by
// renames while it is read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TestDeviceRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListFileCache.h"
#include "foundation/ReadOnlyFile.h"
#include "foundation/TemporaryFile.h"

namespace {

namespace fs = std::filesystem;
using platform::ReadOnlyFile;

// Gives each test an empty folder of its own and a way to put files in it.
class ReadOnlyFiles : public ::testing::Test {
  protected:
    // Truncating keeps the inode of a file that already exists, so a second write is an edit in
    // place, unlike the renames used below. The stream closes before the path is returned.
    fs::path write(const std::string& name, const std::string& bytes) {
        const auto file = root_.path() / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }
    testing_support::TestDeviceRoot root_{false};
};

// `padding` makes versions of different sizes.
std::string settingsWithLimit(int limit, std::size_t padding = 0) {
    // The size depends on the number of digits and the padding alone: 1000 and 2000 give files of
    // equal size, which the cache tests rely on, and a padding of 3000 adds exactly 3000 bytes.
    return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>MonthlyLimit</key>"
           "<integer>" +
           std::to_string(limit) + "</integer><key>Note</key><string>" + std::string(padding, 'x') +
           "</string></dict></plist>\n";
}

// A null dictionary reads as 0, a limit that no test here stores, so 0 means that nothing was
// read.
std::int32_t limitOf(plist_t dict) {
    return platform::intValueOf(platform::dictionaryValue(dict, "MonthlyLimit"));
}

TEST_F(ReadOnlyFiles, aRegularFileIsReadWholeWithItsIdentity) {
    const auto file = write("a.plist", settingsWithLimit(5));
    const ReadOnlyFile open(file);
    ASSERT_TRUE(open.valid());
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The identity is compared with a separate stat of the path, which nothing changes in between.
    EXPECT_EQ(open.identity().inode, status.st_ino);
    EXPECT_EQ(open.identity().sizeBytes, status.st_size);
    EXPECT_EQ(open.identity().modifiedNanos, status.st_mtim.tv_nsec);
    const auto bytes = open.readAll(1 << 20);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), settingsWithLimit(5));
    // The cap refuses the file outright instead of returning its first 10 bytes. This is a second
    // read of the same object, so the first one does not use it up.
    EXPECT_FALSE(open.readAll(10)) << "larger than allowed";
}

TEST_F(ReadOnlyFiles, symlinksFifosAndFoldersAreNotOpened) {
    const auto target = write("target.plist", settingsWithLimit(7));
    fs::create_symlink(target, root_.path() / "link.plist");
    fs::create_symlink(root_.path() / "nowhere.plist", root_.path() / "dangling.plist");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(::mkfifo((root_.path() / "fifo.plist").c_str(), 0600), 0);
    for (const char* name : {"link.plist", "dangling.plist", "fifo.plist", ".", "missing.plist"}) {
        EXPECT_FALSE(ReadOnlyFile(root_.path() / name).valid()) << name;
        EXPECT_FALSE(platform::readPropertyListDictionary(root_.path() / name)) << name;
    }
    // Trying the dangling link must not have created the file it points to.
    EXPECT_FALSE(fs::exists(root_.path() / "nowhere.plist"));
}

TEST_F(ReadOnlyFiles, aFileReplacedByRenamesAtAHighRateIsNeverReadTorn) {
    // The writer swaps two versions of different sizes as fast as it can;
    // every read must give one of them whole.
    const auto file = write("settings.plist", settingsWithLimit(1000));
    // Shared by both threads, hence atomic: the writer looks at it before each swap.
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The second version is over 3000 bytes longer, so a size taken from one and bytes taken
        // from the other would give a list that is cut or has a foreign tail.
        const std::string versions[] = {settingsWithLimit(1000), settingsWithLimit(2000, 3000)};
        for (int i = 0; !stop; ++i) {
            // Each version is written in full under another name before the rename puts it in
            // place. The staged name is free again after that, so the next version gets a new file
            // and a reader that still has the old one open keeps its bytes.
            const auto staged = root_.path() / ("staged" + std::to_string(i % 2));
            std::ofstream(staged, std::ios::binary | std::ios::trunc) << versions[i % 2];
            fs::rename(staged, file);
        }
    });
    int torn = 0;
    constexpr int kReads = 5000;
    for (int i = 0; i < kReads; ++i) {
        const auto dict = platform::readPropertyListDictionary(file);
        const int limit = limitOf(static_cast<plist_t>(dict.get()));
        // A failed read counts as torn too, since a null dictionary gives 0.
        if (limit != 1000 && limit != 2000)
            ++torn;
    }
    // Must come before join, or the writer never ends. Nothing between the thread's start and its
    // join may return early, as an ASSERT would: destroying a thread that is not joined terminates
    // the process.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << kReads << " reads";
}

// Adds the means to change the file while choosing which parts of its identity move: size,
// modification time or inode.
class SettingsCache : public ReadOnlyFiles {
  protected:
    fs::path file() const { return root_.path() / "settings.plist"; }
    // Gives the file `bytes` in place, keeping its modification second but
    // `nanos` within it, as a write in the same second would.
    void rewriteInPlace(const std::string& bytes, long secs, long nanos) {
        // Opening for both reading and writing neither creates nor truncates. The file must exist,
        // and the new bytes must be as long as the old ones, or the old tail stays behind them.
        std::ofstream(file(), std::ios::binary | std::ios::in | std::ios::out) << bytes;
        const struct timespec times[2] = {{secs, nanos}, {secs, nanos}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file().c_str(), times, 0), 0);
    }
};

TEST_F(SettingsCache, anUnchangedFileIsParsedOnce) {
    write("settings.plist", settingsWithLimit(1000));
    platform::PropertyListFileCache cache(file());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(limitOf(cache.dictionary()), 1000);
    // The count shows what the 20 equal answers cannot: 19 of them came without another parse.
    EXPECT_EQ(cache.parseCount(), 1u);
}

TEST_F(SettingsCache, aChangeOfTheSameSizeInTheSameSecondShows) {
    write("settings.plist", settingsWithLimit(1000));
    // Same bytes again, just to set a known modification time before the cache first looks.
    rewriteInPlace(settingsWithLimit(1000), 1700000000, 100);
    platform::PropertyListFileCache cache(file());
    EXPECT_EQ(limitOf(cache.dictionary()), 1000);
    rewriteInPlace(settingsWithLimit(2000), 1700000000, 200);
    EXPECT_EQ(limitOf(cache.dictionary()), 2000) << "only the nanoseconds differ";
    EXPECT_EQ(cache.parseCount(), 2u);
}

TEST_F(SettingsCache, anEditInPlaceWithItsModificationTimeSetBackShows) {
    // 15 and 16 have the same number of digits, which keeps the size equal across the edit.
    write("settings.plist", settingsWithLimit(15));
    rewriteInPlace(settingsWithLimit(15), 1700000000, 300);
    platform::PropertyListFileCache cache(file());
    EXPECT_EQ(limitOf(cache.dictionary()), 15);
    // The same size and the very same modification time, as an editor that
    // keeps it or a `touch -d` after the write leaves them: only the
    // status-change time, which no writer can set, moved.
    rewriteInPlace(settingsWithLimit(16), 1700000000, 300);
    EXPECT_EQ(limitOf(cache.dictionary()), 16);
}

TEST_F(SettingsCache, aTurnReadsTheFileOnceForEveryReader) {
    write("settings.plist", settingsWithLimit(1000));
    platform::PropertyListFileCache cache(file());
    {
        // The object needs a name: the turn lasts as long as its scope, and an unnamed one would
        // end on this line.
        const platform::PropertyListFileCache::Turn turn(cache);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(limitOf(cache.dictionary()), 1000);
        EXPECT_EQ(cache.openCount(), 1u);
        // Changes the file while the turn is open. The cache must not look at it again until the
        // closing brace.
        write("settings.plist", settingsWithLimit(2000));
        EXPECT_EQ(limitOf(cache.dictionary()), 1000) << "the turn's version throughout";
    }
    EXPECT_EQ(limitOf(cache.dictionary()), 2000) << "the next read sees the file of its moment";
}

TEST_F(SettingsCache, aReplacementByRenameShowsEvenWithTheSameSizeAndTime) {
    write("settings.plist", settingsWithLimit(1000));
    rewriteInPlace(settingsWithLimit(1000), 1700000000, 5);
    platform::PropertyListFileCache cache(file());
    EXPECT_EQ(limitOf(cache.dictionary()), 1000);
    // A new file with the very same size and times, renamed into place:
    // only the inode tells.
    const auto staged = write("staged.plist", settingsWithLimit(3000));
    // Until the rename both files exist at once, so they cannot share an inode number.
    const struct timespec times[2] = {{1700000000, 5}, {1700000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, staged.c_str(), times, 0), 0);
    fs::rename(staged, file());
    EXPECT_EQ(limitOf(cache.dictionary()), 3000);
}

TEST_F(SettingsCache, aMissingOrDamagedFileReadsAsNoneAndAFixedOneShows) {
    // Created before the file exists: a missing file is a normal start, and the cache has to pick
    // it up later.
    platform::PropertyListFileCache cache(file());
    EXPECT_EQ(cache.dictionary(), nullptr);
    write("settings.plist", "<plist><dict><key>MonthlyLimit</key><integ");
    EXPECT_EQ(cache.dictionary(), nullptr);
    EXPECT_EQ(cache.dictionary(), nullptr);
    // One parse for three lookups: the missing file had nothing to parse, and the second look at
    // the damaged one reuses the failure.
    EXPECT_EQ(cache.parseCount(), 1u) << "a damaged version is not parsed again";
    platform::writeFileAtomically(
        file(), std::span<const char>(settingsWithLimit(9).data(), settingsWithLimit(9).size()));
    EXPECT_EQ(limitOf(cache.dictionary()), 9);
    fs::remove(file());
    // The good version read just before must not outlive its file.
    EXPECT_EQ(cache.dictionary(), nullptr);
}

}  // namespace
