#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/PropertyList.h"

namespace stats_test {

inline constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";
inline constexpr const char* kSettings =
    "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist";

struct ProgramRun {
    int status = -1;
    std::string output;  // stdout and stderr
    std::filesystem::path outputFile;
};

// A fresh device root per test and the programs run on it, each with a
// deadline and its output in a file of the root.
class StatsFixture : public ::testing::Test {
  protected:
    ProgramRun run(const char* program,
                   const std::vector<std::string>& args,
                   int timeoutMs = 30000) {
        ProgramRun result;
        result.outputFile = root_.path() / ("output-" + std::to_string(++runs_) + ".txt");
        std::vector<std::string> argv{program, "--root", root_.path().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        testing_support::ChildProcess child(argv, {{"LANGUAGE", "en"}}, true, -1,
                                            result.outputFile.string());
        result.status = child.waitForExit(timeoutMs);
        result.output = testing_support::contentsOf(result.outputFile);
        return result;
    }
    ProgramRun stats(const std::vector<std::string>& args) { return run(QUIBBET_STATS, args); }
    ProgramRun host(const std::vector<std::string>& args) { return run(QUIBBET_WIDGET_HOST, args); }

    // The real host's first start: the database from the template.
    void makeDatabaseWithHost() {
        ASSERT_EQ(host({"--ticks", "1", "--no-view"}).status, 0);
        ASSERT_TRUE(std::filesystem::exists(root_.resolve(kDatabase)));
    }

    void writeSettings(std::initializer_list<std::pair<const char*, long long>> values) {
        writeSettingsList({values.begin(), values.end()});
    }
    void writeSettingsList(const std::vector<std::pair<const char*, long long>>& values) {
        platform::PlistPtr dict(plist_new_dict());
        for (const auto& [key, value] : values)
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key,
                                plist_new_uint(static_cast<std::uint64_t>(value)));
        ASSERT_TRUE(platform::writePropertyListFile(root_.resolve(kSettings),
                                                    static_cast<plist_t>(dict.get())));
    }

    // The widget's titles replaced by `title` in the English table.
    void writeTitles(const std::string& title) {
        platform::PlistPtr dict(plist_new_dict());
        for (const char* key : {"Monthly Stats", "Last 7 Days", "Todays Usage"})
            plist_dict_set_item(static_cast<plist_t>(dict.get()), key,
                                plist_new_string(title.c_str()));
        const auto table = root_.resolve("/System/Library/WeeAppPlugins/quibbet.bundle") /
                           "en.lproj" / "Localizable.strings";
        std::filesystem::create_directories(table.parent_path());
        ASSERT_TRUE(platform::writePropertyListFile(table, static_cast<plist_t>(dict.get())));
    }

    // Sets (or adds) the row of the day `daysBack` days before today.
    void setDay(int daysBack, long long downKb, long long upKb) {
        testing_support::RawDatabase(root_.resolve(kDatabase))
            .exec("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" +
                  std::to_string(dayKeyBack(daysBack)) + ", " + std::to_string(upKb) + ", " +
                  std::to_string(downKb) + ")");
    }

    static long long dayKeyBack(int daysBack);
    // "YYYY-MM-DD" of the local day `daysBack` days before today.
    static std::string isoDayBack(int daysBack);

    // A row of the ledger's slots (span 300, 3600 or 86400) as the host
    // writes one, for a link, a SIM key ("" unknown) and roaming or not.
    void addUsage(long long span,
                  long long start,
                  const std::string& link,
                  const std::string& sim,
                  bool roaming,
                  long long rxKb,
                  long long txKb) {
        testing_support::RawDatabase(root_.resolve(kDatabase))
            .exec("INSERT INTO usage (span, start, link, sim, roaming, rxKb, txKb) VALUES (" +
                  std::to_string(span) + ", " + std::to_string(start) + ", '" + link + "', '" +
                  sim + "', " + (roaming ? "1" : "0") + ", " + std::to_string(rxKb) + ", " +
                  std::to_string(txKb) + ") ON CONFLICT DO UPDATE SET rxKb = rxKb + " +
                  std::to_string(rxKb) + ", txKb = txKb + " + std::to_string(txKb));
    }
    void addSim(const std::string& key, const std::string& operatorName, const std::string& digits) {
        testing_support::RawDatabase(root_.resolve(kDatabase))
            .exec("INSERT OR REPLACE INTO sims (sim, operatorName, lastDigits, seenAt) VALUES ('" +
                  key + "', '" + operatorName + "', '" + digits + "', 1)");
    }
    // The time of the host's last committed tick ("NULL": none).
    void setLastTick(const std::string& secs) {
        testing_support::RawDatabase(root_.resolve(kDatabase))
            .exec("UPDATE general SET lastTick = " + secs + " WHERE id = 1");
    }

    // python3's verdict on a file; its complaint in the failure message.
    ::testing::AssertionResult checked(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"/usr/bin/python3", QUIBBET_STATS_CHECKER};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto out = root_.path() / ("check-" + std::to_string(++runs_) + ".txt");
        testing_support::ChildProcess python(argv, {}, true, -1, out.string());
        const int status = python.waitForExit(30000);
        if (status == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << testing_support::contentsOf(out);
    }

    testing_support::TestDeviceRoot root_;
    int runs_ = 0;
};

}  // namespace stats_test
