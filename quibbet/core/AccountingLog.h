#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "store/DataController.h"

namespace quibbet {

// What the accounting tells the journal: each change of the database's
// state (unreadable, locked, written by a later version, made afresh,
// replaced, usable again) once, with its cause, and each restart of a
// link's counters it acted on. The views stay as they are; this is how a
// background host that cannot count says so.
class AccountingLog {
  public:
    AccountingLog(std::shared_ptr<const platform::Log> log, std::filesystem::path database);

    // Tells what the tick at `nowSecs` did, as far as it is news.
    void tick(const TrafficAccount& account, std::int64_t nowSecs);

    // Since when (Unix seconds) every tick failed to record for a cause of
    // the database's; empty while the database is usable.
    std::optional<std::int64_t> unusableSinceSecs() const { return unusableSince_; }
    // The last cause, as told.
    const std::string& lastProblem() const { return lastProblem_; }

  private:
    std::string problemOf(const TrafficAccount& account) const;

    platform::StateLog states_;
    std::filesystem::path database_;
    std::optional<std::int64_t> unusableSince_;
    std::string lastProblem_;
};

}  // namespace quibbet
