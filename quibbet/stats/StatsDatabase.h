#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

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
    sqlite3* handle() const { return db_.get(); }
    // SQLite's message for the last failure (open, prepare, step).
    std::string errorText() const;

    // One read transaction, so that every figure of a run comes from one
    // state of the file. False when the file is locked past the timeout.
    bool beginRead();
    void endRead();

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
    OpenStatus status_ = OpenStatus::Failed;
    bool inRead_ = false;
};

}  // namespace quibbet::stats
