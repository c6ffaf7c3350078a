#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>

#include "StatsFixture.h"
#include "graphics/CairoHandles.h"

namespace stats_test {

namespace {

namespace fs = std::filesystem;
using testing_support::RawDatabase;

constexpr const char* kPngSignature = "\x89PNG\r\n\x1a\n";

bool isPng(const std::string& bytes) {
    return bytes.rfind(kPngSignature, 0) == 0;
}

class StatsUnderBadInput : public StatsFixture {};

// --- files that are no usage history ------------------------------------------

struct NoHistoryCase {
    const char* name;
    const char* sql;  // run on a fresh file; nullptr: the file stays empty
};

void PrintTo(const NoHistoryCase& c, std::ostream* out) {
    *out << c.name;
}

class StatsOnAFileWithoutHistory : public StatsFixture,
                                   public ::testing::WithParamInterface<NoHistoryCase> {};

TEST_P(StatsOnAFileWithoutHistory, everyOutputSaysSoAndAlertIsNoVerdict) {
    const fs::path db = root_.resolve(kDatabase);
    fs::create_directories(db.parent_path());
    { std::ofstream(db.string()).flush(); }
    if (GetParam().sql) {
        ASSERT_EQ(RawDatabase(db).exec(GetParam().sql), 0);
    }
    // Under --alert, 1 is "reached" and 0 "below": neither may come from a
    // file that holds no usage.
    const ProgramRun alert = stats({"--alert", "10"});
    EXPECT_EQ(alert.status, 2) << alert.output;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--oneline"}, {"--waybar"}, {"--json"}, {"--days", "3"}}) {
        const ProgramRun run = stats(args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("no usage history"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("0.0 MB"), std::string::npos) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    StatsOnAFileWithoutHistory,
    ::testing::Values(NoHistoryCase{"emptyFile", nullptr},
                      NoHistoryCase{"anotherProgramsDatabase",
                                    "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"},
                      NoHistoryCase{"onlyTheBaselineTable",
                                    "CREATE TABLE general (id INTEGER PRIMARY KEY, dlValue "
                                    "INTEGER, ulValue INTEGER)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A file as every version before the ledger left it (the template with day
// rows): its days show, hours and five-minute slots are empty, a split
// names them "no link recorded", and no tick is known.
TEST_F(StatsUnderBadInput, aFileFromBeforeTheLedgerShowsItsDaysWithoutSlots) {
    const fs::path db = root_.resolve(kDatabase);
    fs::create_directories(db.parent_path());
    fs::copy_file(root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite"),
                  db);
    ASSERT_EQ(RawDatabase(db).integer("PRAGMA user_version"), 0);
    setDay(0, 2048, 1024);
    setDay(1, 4096, 0);
    const ProgramRun days = stats({"--days", "2", "--links", "--json"});
    ASSERT_EQ(days.status, 0) << days.output;
    EXPECT_TRUE(checked({"json", days.outputFile.string(), "2", "7168"}));
    EXPECT_TRUE(checked({"parts-add-up", days.outputFile.string()}));
    EXPECT_TRUE(checked({"last-tick", days.outputFile.string(), "none", "stale"}));
    const ProgramRun hours = stats({"--hours", "3", "--json"});
    ASSERT_EQ(hours.status, 0) << hours.output;
    EXPECT_TRUE(checked({"json", hours.outputFile.string(), "3", "0"}));
    const ProgramRun text = stats({"--links"});
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("  no link recorded"), std::string::npos) << text.output;
    // Reading it changed nothing: it is still the old shape.
    EXPECT_EQ(RawDatabase(db).integer("PRAGMA user_version"), 0);
}

// --- figures a damaged or foreign file holds ------------------------------------

TEST_F(StatsUnderBadInput, hugeAndNegativeFiguresNeverGiveNegativeOrWrappedTotals) {
    makeDatabaseWithHost();
    RawDatabase raw(root_.resolve(kDatabase));
    const std::string most = "9223372036854775807";
    raw.exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
             std::to_string(dayKeyBack(1)) + ", " + most + ", " + most + ")");
    raw.exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
             std::to_string(dayKeyBack(2)) + ", 5, 1.5e300)");
    raw.exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
             std::to_string(dayKeyBack(3)) + ", -2000000000, -2000000000)");
    addUsage(86400, dayKeyBack(1), "wwan0", "", false, 1, 2);
    addUsage(86400, dayKeyBack(1), "wwan1", "", false, INT64_MAX, INT64_MAX);
    addUsage(86400, dayKeyBack(3), "wwan0", "", true, -5, -7);

    const ProgramRun days = stats({"--days", "4", "--json", "--links"});
    ASSERT_EQ(days.status, 0) << days.output;
    // The checker refuses any figure below 0, above 2^63-1, or not an
    // integer, and bytes that are not 1024 times the kilobytes (saturated).
    EXPECT_TRUE(checked({"json", days.outputFile.string(), "4", "-1"}));
    EXPECT_NE(days.output.find("\"total_kb\":" + most), std::string::npos) << days.output;
    EXPECT_NE(days.output.find("\"download_kb\":" + most + ",\"upload_kb\":5"), std::string::npos)
        << days.output;
    const ProgramRun months = stats({"--months", "2", "--json"});
    EXPECT_TRUE(checked({"json", months.outputFile.string(), "2", "-1"}));
    const ProgramRun prometheus = stats({"--prometheus"});
    ASSERT_EQ(prometheus.status, 0) << prometheus.output;
    // Counters below zero fail the checker.
    EXPECT_TRUE(checked({"prometheus", prometheus.outputFile.string()}));
    EXPECT_NE(prometheus.output.find("quibbet_received_bytes_total " + most), std::string::npos)
        << prometheus.output;
    // Nor does the text: a figure there never begins with a minus.
    const ProgramRun text = stats({"--days", "4", "--links"});
    EXPECT_FALSE(std::regex_search(text.output, std::regex(" -[0-9]"))) << text.output;
}

// --- ranges as wide as the calendar -----------------------------------------

TEST_F(StatsUnderBadInput, aRangeAsWideAsTheCalendarCoversTheHistoryAlone) {
    makeDatabaseWithHost();
    for (int back = 0; back < 40; back += 3)
        setDay(back, 1000 + back, 10);
    const ProgramRun run = stats({"--begin", "0001-01-01", "--end", "9999-12-31", "--json"});
    ASSERT_EQ(run.status, 0) << run.output;
    // From the oldest row (39 days back) through today.
    EXPECT_TRUE(checked({"json", run.outputFile.string(), "40", "-1"}));
    // A range before the history holds nothing to show.
    const ProgramRun before = stats({"--begin", "2001-02-27", "--end", "2001-03-02", "--json"});
    ASSERT_EQ(before.status, 0) << before.output;
    EXPECT_TRUE(checked({"json", before.outputFile.string(), "0", "0"}));
    // Hours and months in such a range: as far as their rows go.
    const ProgramRun months = stats({"--months", "--begin", "0001-01", "--json"});
    ASSERT_EQ(months.status, 0) << months.output;
    const ProgramRun hours = stats({"--hours", "--begin", "0001-01-01", "--end", "9999-12-31"});
    EXPECT_EQ(hours.status, 0) << hours.output;
    EXPECT_LT(std::count(hours.output.begin(), hours.output.end(), '\n'), 30) << hours.output;
}

// --- where a picture goes -------------------------------------------------------

class StatsImageTargets : public StatsFixture {
  protected:
    void SetUp() override {
        makeDatabaseWithHost();
        for (int back = 0; back < 5; ++back)
            setDay(back, 20000 + 900 * back, 3000);
    }
};

TEST_F(StatsImageTargets, aNewFileTakesTheUsersUmaskAndAnOldOneIsReplacedWhole) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        const fs::path file = root_.path() / ("chart-" + std::to_string(mask) + ".png");
        const mode_t was = ::umask(mask);
        const ProgramRun run = stats({"--image", file.string()});
        ::umask(was);
        ASSERT_EQ(run.status, 0) << run.output;
        struct stat made {};
        ASSERT_EQ(::stat(file.c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
        EXPECT_TRUE(isPng(testing_support::contentsOf(file)));
    }
    const fs::path old = root_.path() / "old.png";
    std::ofstream(old.string()) << "an old picture";
    struct stat before {};
    ASSERT_EQ(::stat(old.c_str(), &before), 0);
    ASSERT_EQ(stats({"--image", old.string()}).status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(old.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "a regular file is replaced in one step";
    EXPECT_TRUE(isPng(testing_support::contentsOf(old)));
}

TEST_F(StatsImageTargets, aDashWritesThePngToStandardOutput) {
    const ProgramRun run = stats({"--image", "-", "--days", "5"});
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(isPng(run.output));
    graphics::SurfacePtr chart(cairo_image_surface_create_from_png(run.outputFile.c_str()));
    EXPECT_EQ(cairo_surface_status(chart.get()), CAIRO_STATUS_SUCCESS);
}

TEST_F(StatsImageTargets, aLinkToStandardOutputIsWrittenThroughAndStaysALink) {
    const fs::path link = root_.path() / "to-stdout.png";
    fs::create_symlink("/proc/self/fd/1", link);
    const ProgramRun run = stats({"--image", link.string()});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "/proc/self/fd/1");
    EXPECT_TRUE(isPng(run.output));
}

TEST_F(StatsImageTargets, aFifoIsWrittenThroughAndStaysAFifo) {
    const fs::path fifo = root_.path() / "chart.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end, open before the program starts (so its open never
    // waits) and wide enough for the whole picture (so its writes never
    // wait): what it wrote is read after it ended, and a program that did
    // not write there leaves it empty instead of stalling the test.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    ASSERT_GE(::fcntl(reader, F_SETPIPE_SZ, 1 << 20), 1 << 20) << std::strerror(errno);
    const ProgramRun run = stats({"--image", fifo.string()});
    std::string received;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<std::size_t>(got));
    ::close(reader);
    EXPECT_EQ(run.status, 0) << run.output;
    struct stat after {};
    ASSERT_EQ(::lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_TRUE(isPng(received));
}

// Nodes of the test's own, with the numbers of the null and the full
// device: a program that replaced what it was given would replace these,
// never the system's.
TEST_F(StatsImageTargets, characterDevicesAreWrittenThroughAndNeverReplaced) {
    struct Node {
        const char* name;
        unsigned minor;
        int status;
        const char* message;
    };
    for (const Node& node : {Node{"null-device", 3, 0, ""},
                             Node{"full-device", 7, 1, "No space left on device"}}) {
        const fs::path path = root_.path() / node.name;
        if (::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, node.minor)) != 0)
            GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
        const ProgramRun run = stats({"--image", path.string()});
        EXPECT_EQ(run.status, node.status) << run.output;
        EXPECT_NE(run.output.find(node.message), std::string::npos) << run.output;
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode)) << node.name;
        EXPECT_EQ(after.st_rdev, makedev(1, node.minor)) << node.name;
    }
}

TEST_F(StatsImageTargets, foldersBlockDevicesAndDanglingLinksAreRefusedWithAMessage) {
    const fs::path folder = root_.path() / "a-folder";
    fs::create_directories(folder);
    const fs::path dangling = root_.path() / "dangling.png";
    fs::create_symlink(root_.path() / "nowhere" / "x.png", dangling);
    std::vector<std::pair<fs::path, const char*>> refused{{folder, "folder"},
                                                          {dangling, "link to nothing"}};
    const fs::path block = root_.path() / "block-node";
    // A block device node of our own (the loop device's numbers), where
    // the test may make one.
    if (::mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0)
        refused.emplace_back(block, "block device");
    for (const auto& [target, why] : refused) {
        const ProgramRun run = stats({"--image", target.string()});
        EXPECT_EQ(run.status, 1) << target;
        EXPECT_NE(run.output.find(why), std::string::npos) << run.output;
    }
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_FALSE(fs::exists(root_.path() / "nowhere"));
    if (fs::exists(block)) {
        EXPECT_TRUE(fs::is_block_file(block));
    }
}

}  // namespace

}  // namespace stats_test
