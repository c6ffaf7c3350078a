#include "stats/StatsDatabase.h"

#include <system_error>

#include "ledger/LedgerSchema.h"

namespace quibbet::stats {

namespace {

// Missing is told apart before any open: a read-only open never creates
// the file, and a symlink left where the database was is not followed
// into being taken for it when it dangles.
StatsDatabase::OpenStatus presenceOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto kind = std::filesystem::symlink_status(file, error).type();
    return kind == std::filesystem::file_type::not_found ? StatsDatabase::OpenStatus::Missing
                                                         : StatsDatabase::OpenStatus::Open;
}

}  // namespace

StatsDatabase::StatsDatabase(const std::filesystem::path& file) : status_(presenceOf(file)) {
    if (status_ == OpenStatus::Missing)
        return;
    connection_.emplace(file, SqliteConnection::Mode::ReadOnly);
    if (!connection_->isOpen()) {
        status_ = OpenStatus::Failed;
        return;
    }
    sqlite3_busy_timeout(connection_->handle(), kBusyTimeoutMs);
}

StatsDatabase::~StatsDatabase() {
    endRead();
}

std::string StatsDatabase::errorText() const {
    if (status_ == OpenStatus::Missing)
        return "no such file";
    if (!problem_.empty())
        return problem_;
    if (!handle())
        return "out of memory";
    return sqlite3_errmsg(handle());
}

bool StatsDatabase::beginRead() {
    if (!isOpen() || inRead_)
        return inRead_;
    if (sqlite3_exec(handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    inRead_ = true;
    // The first read of the schema takes the shared lock (waiting out a
    // writer) and tells a damaged file at once; an empty file, or another
    // program's database, has no day rows to show, which is no quiet month.
    int resultCode = SQLITE_OK;
    const std::optional<bool> hasDays = LedgerSchema::hasDayTable(*connection_, resultCode);
    if (hasDays == std::optional<bool>(false))
        problem_ = "it holds no usage history (no 'entries' table); is it the widget's database?";
    return hasDays.value_or(false);
}

void StatsDatabase::endRead() {
    if (!inRead_)
        return;
    sqlite3_exec(handle(), "COMMIT", nullptr, nullptr, nullptr);
    inRead_ = false;
}

}  // namespace quibbet::stats
