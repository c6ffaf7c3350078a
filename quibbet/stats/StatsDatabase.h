#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "ledger/SqliteConnection.h"

namespace quibbet::stats {

// The widget's statistics database, opened for reading only: the stats
// command never creates the file, never writes to it, and holds SQLite's
// shared lock only for the one read transaction of a run.
class StatsDatabase {
  public:
    enum class OpenStatus { Open, Missing, Failed };

    // How long a read waits for the accounting host's write lock: its
    // transaction takes milliseconds, so a second covers any real tick.
    static constexpr int kBusyTimeoutMs = 1000;

    explicit StatsDatabase(const std::filesystem::path& file);
    ~StatsDatabase();
    StatsDatabase(const StatsDatabase&) = delete;
    StatsDatabase& operator=(const StatsDatabase&) = delete;

    OpenStatus status() const { return status_; }
    bool isOpen() const { return status_ == OpenStatus::Open; }
    // Only while isOpen().
    const SqliteConnection& connection() const { return *connection_; }
    sqlite3* handle() const { return connection_ ? connection_->handle() : nullptr; }
    // SQLite's message for the last failure (open, prepare, step).
    std::string errorText() const;

    // One read transaction with the shared lock taken at once, so that
    // every figure of a run comes from one state of the file and none of
    // the reads after it can meet a lock. False when the file is locked
    // past the timeout, is no database, or holds no day rows (an empty
    // file, another program's database).
    bool beginRead();
    void endRead();

  private:
    OpenStatus status_ = OpenStatus::Failed;
    std::optional<SqliteConnection> connection_;
    bool inRead_ = false;
    std::string problem_;  // what is wrong with a file SQLite reads well
};

}  // namespace quibbet::stats
