#include "ledger/SqliteConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "foundation/UniqueFd.h"

namespace quibbet {

namespace {

int openFlags(SqliteConnection::Mode mode) {
    const int access =
        mode == SqliteConnection::Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // A connection is its owner's, used by one thread at a time: SQLite's
    // own lock around each of its calls guards nothing here.
    return access | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
}

// SQLite counts the memory it holds under a process-wide lock at every
// allocation, and nothing here reads the counts. It takes this only
// before its first use in the process; later it refuses and counts on.
void stopMemoryCounts() {
    [[maybe_unused]] static const int refused = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

// Binds `parameters` to a statement's `?` in order. SQLITE_OK or the error.
int bindAll(sqlite3_stmt* statement, std::initializer_list<std::int64_t> parameters) {
    int index = 1;
    for (const std::int64_t value : parameters) {
        const int status = sqlite3_bind_int64(statement, index++, value);
        if (status != SQLITE_OK)
            return status;
    }
    return SQLITE_OK;
}

// Leaves a kept statement as a fresh one: no bindings, and no read
// transaction held open by a step that stopped at a row.
class ResetOnExit {
  public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    ~ResetOnExit() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

  private:
    sqlite3_stmt* statement_;
};

StoreRead readFirstInteger(const SqliteStatement& statement) {
    const int status = statement.step();
    switch (status) {
        case SQLITE_ROW:
            return {ReadStatus::Row, statement.columnInt(0), status};
        case SQLITE_DONE:
            return {ReadStatus::NoRow, -1, status};
        default:
            return {ReadStatus::Failed, -1, status};
    }
}

StoreWrite stepToEnd(const SqliteConnection& connection, const SqliteStatement& statement) {
    int status = SQLITE_ROW;
    while (status == SQLITE_ROW)
        status = statement.step();
    return {status, status == SQLITE_DONE ? sqlite3_changes(connection.handle()) : 0};
}

// Asks for journal mode `mode` ("wal", "delete"); whether the file is in
// it afterwards (SQLite answers with the mode it kept, which differs while
// another connection holds the file).
bool switchJournalMode(sqlite3* db, std::string_view mode) {
    const std::string pragma = "PRAGMA journal_mode=" + std::string(mode);
    sqlite3_stmt* raw = nullptr;
    bool switched = false;
    if (sqlite3_prepare_v2(db, pragma.c_str(), -1, &raw, nullptr) == SQLITE_OK &&
        sqlite3_step(raw) == SQLITE_ROW) {
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        switched = answer && std::string_view(answer) == mode;
    }
    sqlite3_finalize(raw);
    return switched;
}

}  // namespace

bool isBusyResultCode(int resultCode) {
    const int primary = resultCode & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

SqliteConnection::SqliteConnection(const std::filesystem::path& file, Mode mode) {
    stopMemoryCounts();
    sqlite3* raw = nullptr;
    openResultCode_ = sqlite3_open_v2(file.c_str(), &raw, openFlags(mode), nullptr);
    db_.reset(raw);
    isOpen_ = openResultCode_ == SQLITE_OK && raw != nullptr;
    if (raw && !isOpen_)
        openResultCode_ = sqlite3_extended_errcode(raw);
    if (isOpen_) {
        // Codes that say which lock or which I/O failed, for whoever looks.
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    }
}

SqliteConnection::~SqliteConnection() {
    forgetStatements();
    // The close checkpoints the log into the database; without a size limit
    // it then leaves the log as large as it is, so that the next start
    // writes into blocks the file has rather than growing it (each growth
    // makes a sync commit the file's size and extents too).
    if (keepsLog_)
        sqlite3_exec(db_.get(), "PRAGMA journal_size_limit=-1", nullptr, nullptr, nullptr);
}

bool SqliteConnection::useWriteAheadLog() const {
    if (!isOpen_)
        return false;
    if (!switchJournalMode(db_.get(), "wal"))
        return false;
    // The log and its index stay beside the database after the close (a
    // reader started while no host runs then makes neither), emptied of
    // meaning by the checkpoint that the close does.
    int persist = 1;
    keepsLog_ = sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist) ==
                SQLITE_OK;
    // Temporary data in memory: a statement that may stop half way inside
    // the tick's transaction (an upsert of three rows) keeps the pages it
    // changes in a journal of its own, which by default takes a 64 kB block
    // at every tick, there to spill to a file; in memory it grows a
    // kilobyte at a time.
    const std::string settings =
        "PRAGMA synchronous=FULL; PRAGMA journal_size_limit=" + std::to_string(kLogLimitBytes) +
        "; PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages) +
        "; PRAGMA temp_store=MEMORY";
    if (sqlite3_exec(db_.get(), settings.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    reserveLogBlocks();
    return true;
}

bool SqliteConnection::reserveLogBlocks() const {
    if (!isOpen_)
        return false;
    const char* log = sqlite3_filename_wal(sqlite3_db_filename(db_.get(), "main"));
    if (!log || !*log)
        return false;
    // The lock before anything else: a connection just switched into WAL
    // mode makes its log at its first transaction, and only then is there
    // a file to look at.
    if (sqlite3_exec(db_.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool extended = false;
    // A descriptor of our own on the log, beside SQLite's: its close drops
    // none of SQLite's locks, which are on the database and its index
    // (closing any descriptor of a file ends all of a process's POSIX
    // locks on that file), never on the log.
    if (platform::UniqueFd file(::open(log, O_WRONLY | O_CLOEXEC | O_NOFOLLOW)); file) {
        struct stat status {};
        struct statvfs space {};
        // Never the last free space of the disk: where it is short, the
        // database and the settings need it more, and the log grows by
        // the commit as it must.
        const bool roomy = ::fstatvfs(file.get(), &space) == 0 &&
                           static_cast<unsigned long long>(space.f_bavail) * space.f_frsize >=
                               kReservedLogRoomBytes;
        if (roomy && ::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_size < kReservedLogBytes) {
            // In page-sized writes: a larger one leaves the page cache
            // larger folios, and each commit that changes a block of one
            // then counts as dirtying all of it (write_bytes: 16 kB a tick
            // for 16 kB writes, 4 kB for these).
            static constexpr std::array<char, 4096> kZeros{};
            off_t at = status.st_size;
            while (at < kReservedLogBytes) {
                const auto count = std::min<off_t>(kZeros.size(), kReservedLogBytes - at);
                const ssize_t written = ::pwrite(file.get(), kZeros.data(), count, at);
                if (written <= 0)
                    break;
                at += written;
            }
            extended = at >= kReservedLogBytes && ::fdatasync(file.get()) == 0;
            if (!extended) {
                // Taken back, the space is the disk's again; left, the
                // zeros past the frames would do no harm.
                [[maybe_unused]] const int cut = ::ftruncate(file.get(), status.st_size);
            }
        }
    }
    sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    return extended;
}

bool SqliteConnection::compactPages() const {
    if (!isOpen_)
        return false;
    auto single = [&](const char* sql) {
        sqlite3_stmt* raw = nullptr;
        std::int64_t value = -1;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) == SQLITE_OK &&
            sqlite3_step(raw) == SQLITE_ROW)
            value = sqlite3_column_int64(raw, 0);
        sqlite3_finalize(raw);
        return value;
    };
    if (single("PRAGMA page_size") == kPageBytes)
        return false;
    // Out of the log first: the page size of a file in WAL mode is fixed.
    // A file that another connection holds stays in WAL mode here.
    if (!switchJournalMode(db_.get(), "delete"))
        return false;
    const std::string resize = "PRAGMA page_size=" + std::to_string(kPageBytes) + "; VACUUM";
    return sqlite3_exec(db_.get(), resize.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
           single("PRAGMA page_size") == kPageBytes;
}

void SqliteConnection::forgetStatements() const {
    statements_.clear();
}

SqliteStatement* SqliteConnection::keptStatement(const char* sql, int& resultCode) const {
    if (!isOpen_) {
        resultCode = openResultCode_;
        return nullptr;
    }
    if (const auto kept = statements_.find(sql); kept != statements_.end())
        return kept->second.get();
    auto statement = std::make_unique<SqliteStatement>(*this, sql);
    resultCode = statement->prepareResultCode();
    if (!statement->isPrepared())
        return nullptr;
    return statements_.emplace(sql, std::move(statement)).first->second.get();
}

StoreRead SqliteConnection::readInteger(StatementText sql,
                                        std::initializer_list<std::int64_t> parameters) const {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = keptStatement(sql.c_str(), resultCode);
    if (!statement)
        return {ReadStatus::Failed, -1, resultCode};
    const ResetOnExit reset(statement->handle());
    if (const int bound = bindAll(statement->handle(), parameters); bound != SQLITE_OK)
        return {ReadStatus::Failed, -1, bound};
    return readFirstInteger(*statement);
}

SqliteStatement* SqliteConnection::statement(StatementText sql, int& resultCode) const {
    return keptStatement(sql.c_str(), resultCode);
}

std::array<StoreRead, 2> SqliteConnection::readIntegerPair(
    StatementText sql, std::initializer_list<std::int64_t> parameters) const {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = keptStatement(sql.c_str(), resultCode);
    if (!statement)
        return {StoreRead{ReadStatus::Failed, -1, resultCode},
                StoreRead{ReadStatus::Failed, -1, resultCode}};
    const ResetOnExit reset(statement->handle());
    if (const int bound = bindAll(statement->handle(), parameters); bound != SQLITE_OK)
        return {StoreRead{ReadStatus::Failed, -1, bound}, StoreRead{ReadStatus::Failed, -1, bound}};
    const StoreRead first = readFirstInteger(*statement);
    StoreRead second = first;
    if (first.ok())
        second.value = statement->columnInt(1);
    return {first, second};
}

StoreWrite SqliteConnection::execute(StatementText sql,
                                     std::initializer_list<std::int64_t> parameters) const {
    int resultCode = SQLITE_OK;
    SqliteStatement* statement = keptStatement(sql.c_str(), resultCode);
    if (!statement)
        return {resultCode, 0};
    const ResetOnExit reset(statement->handle());
    if (const int bound = bindAll(statement->handle(), parameters); bound != SQLITE_OK)
        return {bound, 0};
    return stepToEnd(*this, *statement);
}

StoreWrite SqliteConnection::executeOnce(const std::string& sql) const {
    if (!isOpen_)
        return {openResultCode_, 0};
    const SqliteStatement statement(*this, sql.c_str());
    if (!statement.isPrepared())
        return {statement.prepareResultCode(), 0};
    return stepToEnd(*this, statement);
}

SqliteStatement::SqliteStatement(const SqliteConnection& connection, const char* sql) {
    if (!connection.isOpen()) {
        prepareResultCode_ = connection.openResultCode();
        return;
    }
    sqlite3_stmt* raw = nullptr;
    prepareResultCode_ = sqlite3_prepare_v2(connection.handle(), sql, -1, &raw, nullptr);
    if (prepareResultCode_ == SQLITE_OK && raw)
        statement_.reset(raw);
    else
        sqlite3_finalize(raw);
    if (prepareResultCode_ == SQLITE_OK && !raw)
        prepareResultCode_ = SQLITE_MISUSE;  // an empty text: nothing to run
}

}  // namespace quibbet
