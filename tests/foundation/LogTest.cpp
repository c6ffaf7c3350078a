/*
 * Checks the text form of a log line and the log that speaks only when the state of a topic
 * changes. The tests for changes send their lines into a list in memory and compare both the
 * return value of each report and the lines that arrived. The silent log stands for the case where
 * nobody listens.
 */
#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using platform::LogPriority;

// Collects lines instead of printing them. The log's sink points back at this object, so it has to
// outlive every log made from it and must not be moved meanwhile.
struct Said {
    std::vector<std::pair<LogPriority, std::string>> lines;
    std::shared_ptr<const platform::Log> log() {
        return std::make_shared<const platform::Log>(
            [this](LogPriority priority, const std::string& text) {
                lines.emplace_back(priority, text);
            });
    }
};

TEST(LogLine, carriesTheSyslogPriorityForTheJournalUnlessAPersonReadsIt) {
    // The number in angle brackets is the syslog level, 3 for an error and 6 for information. With
    // the last argument false the prefix is left out.
    EXPECT_EQ(platform::logLine(LogPriority::error, "widget-host", "database damaged", true),
              "<3>widget-host: database damaged\n");
    EXPECT_EQ(platform::logLine(LogPriority::info, "widget-host", "bus back", true),
              "<6>widget-host: bus back\n");
    EXPECT_EQ(platform::logLine(LogPriority::warning, "widget-host", "locked", false),
              "widget-host: locked\n");
}

TEST(StateLog, saysEachChangeOnceAndNothingWhileTheStateHolds) {
    Said said;
    platform::StateLog states(said.log());
    // A topic that never leaves its normal state never speaks.
    EXPECT_FALSE(states.report("database", platform::StateLog::kOk, LogPriority::info, "fine"));
    EXPECT_TRUE(states.report("database", "locked", LogPriority::warning, "locked"));
    EXPECT_FALSE(states.report("database", "locked", LogPriority::warning, "locked"));
    // Going from one bad state to another is a change as well, not only leaving or reaching the
    // normal state.
    EXPECT_TRUE(states.report("database", "damaged", LogPriority::error, "damaged"));
    EXPECT_TRUE(states.report("database", platform::StateLog::kOk, LogPriority::info, "usable"));
    EXPECT_FALSE(states.report("database", platform::StateLog::kOk, LogPriority::info, "usable"));
    // Topics are apart.
    EXPECT_TRUE(states.report("bus", "gone", LogPriority::warning, "bus gone"));
    EXPECT_EQ(states.stateOf("database"), platform::StateLog::kOk);
    EXPECT_EQ(states.stateOf("bus"), "gone");
    // The four are locked, damaged, usable and bus gone; the reports that returned false added no
    // line.
    ASSERT_EQ(said.lines.size(), 4u);
    EXPECT_EQ(said.lines[0], std::make_pair(LogPriority::warning, std::string("locked")));
    EXPECT_EQ(said.lines[2], std::make_pair(LogPriority::info, std::string("usable")));
}

TEST(Log, silentSaysNothingAndNeedsNoSink) {
    platform::Log::silent()->error("nobody hears this");
    platform::StateLog states(platform::Log::silent());
    // The result tells that the state changed, whether or not the line is heard.
    EXPECT_TRUE(states.report("topic", "bad", LogPriority::error, "unheard"));
}

}  // namespace
