#include "stats/StatsDatabase.h"

#include <system_error>

namespace quibbet::stats {

StatsDatabase::StatsDatabase(const std::filesystem::path& file) {
    std::error_code error;
    // A symlink left where the database should be is not followed either.
    const auto kind = std::filesystem::symlink_status(file, error).type();
    if (kind == std::filesystem::file_type::not_found) {
        status_ = OpenStatus::Missing;
        return;
    }
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    db_.reset(raw);
    if (opened != SQLITE_OK || raw == nullptr) {
        status_ = OpenStatus::Failed;
        return;
    }
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    status_ = OpenStatus::Open;
}

StatsDatabase::~StatsDatabase() {
    endRead();
}

std::string StatsDatabase::errorText() const {
    if (status_ == OpenStatus::Missing)
        return "no such file";
    if (!db_)
        return "out of memory";
    return sqlite3_errmsg(db_.get());
}

bool StatsDatabase::beginRead() {
    if (!isOpen() || inRead_)
        return inRead_;
    // A deferred transaction takes the shared lock at the first read and
    // keeps it until endRead(): the run's reads see one state of the file.
    inRead_ = sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    return inRead_;
}

void StatsDatabase::endRead() {
    if (!inRead_)
        return;
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    inRead_ = false;
}

}  // namespace quibbet::stats
