/*
 * Turns the outcome of each counting tick into log lines. One-time events go straight to the log,
 * while lasting conditions are reported as states under two topics, one for the database and one
 * for the network links. tick handles the events first, then a database failure, then a failed
 * sample, and takes whatever is left as working again. It also keeps the text of the latest
 * database problem and the time the trouble began.
 */
#include "core/AccountingLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quibbet {

namespace {

constexpr const char* kDatabaseTopic = "database";
constexpr const char* kLinksTopic = "links";

using platform::LogPriority;

// A failure that is the database's (not the link list's, which the host
// cannot mend either way, and not the making of a new file, which counts
// from then on).
bool isTheDatabases(AccountingFailure failure) {
    // Lists every value and has no default, so that a compiler checking enum switches can point
    // out a new one that was not sorted here.
    switch (failure) {
        case AccountingFailure::Busy:
        case AccountingFailure::NoBaseline:
        case AccountingFailure::StoreUnreadable:
        case AccountingFailure::WriteFailed:
        case AccountingFailure::TooNew:
            return true;
        case AccountingFailure::None:
        case AccountingFailure::SampleFailed:
        case AccountingFailure::MadeAfresh:
            return false;
    }
    return false;
}

// Why the folder cannot hold the database, when that is the cause.
std::string folderProblem(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return folder.string() + " is no folder";
    if (::access(folder.c_str(), W_OK) != 0)
        return folder.string() + ": " + std::strerror(errno);
    return {};
}

}  // namespace

AccountingLog::AccountingLog(std::shared_ptr<const platform::Log> log,
                             std::filesystem::path database)
    : states_(std::move(log)), database_(std::move(database)) {}

std::string AccountingLog::problemOf(const TrafficAccount& account) const {
    std::string text = "cannot count into " + database_.string() + ": " +
                       describeAccountingFailure(account.failure);
    // The account's own reason comes before SQLite's general text for the code; OK and DONE are no
    // errors and add nothing.
    if (!account.why.empty())
        text += " (" + account.why + ")";
    else if (account.resultCode != SQLITE_OK && account.resultCode != SQLITE_DONE)
        text += std::string(" (") + sqlite3_errstr(account.resultCode) + ")";
    if (account.failure == AccountingFailure::StoreUnreadable) {
        if (const std::string folder = folderProblem(database_.parent_path()); !folder.empty())
            text += "; " + folder;
    }
    return text;
}

void AccountingLog::tick(const TrafficAccount& account, std::int64_t nowSecs) {
    if (account.fileReplaced)
        states_.log().notice("another file lies at " + database_.string() +
                             " than before (replaced or restored): counting on in it");
    if (account.failure == AccountingFailure::MadeAfresh)
        states_.log().notice("made " + database_.string() +
                             " afresh from the template: counting from now");
    // A restart sets all links back at once, so one line stands for the whole list.
    if (account.rebooted)
        states_.log().info("the machine restarted since the last tick: counting what each link "
                           "carried since the boot");
    else
        for (const std::string& link : account.restartedLinks)
            states_.log().info(link + " is new or its counters began again: counting what it "
                                      "carried since");

    if (isTheDatabases(account.failure)) {
        lastProblem_ = problemOf(account);
        // Only the low byte of the result code, SQLite's primary code, goes into the state: 517 (a
        // busy snapshot) and plain 5 (busy) count as the same cause.
        const LogPriority priority =
            account.failure == AccountingFailure::Busy ? LogPriority::warning : LogPriority::error;
        // A new cause of the same failure (locked, then damaged) is news too.
        states_.report(kDatabaseTopic,
                       std::string(describeAccountingFailure(account.failure)) + "/" +
                           std::to_string(account.resultCode & 0xff),
                       priority, lastProblem_);
        // Set by the first failure of a run and kept through later ones, so it tells when the
        // trouble began.
        if (!unusableSince_)
            unusableSince_ = nowSecs;
        return;
    }
    if (account.failure == AccountingFailure::SampleFailed) {
        states_.report(kLinksTopic, "unreadable", LogPriority::warning,
                       "cannot read the network links from the kernel: nothing counted until "
                       "they can be read");
        return;  // says nothing of the database either way
    }
    // Reached with no failure or with a database made afresh, so both topics go back to normal.
    states_.report(kLinksTopic, platform::StateLog::kOk, LogPriority::info,
                   "reading the network links again");
    unusableSince_.reset();
    states_.report(kDatabaseTopic, platform::StateLog::kOk, LogPriority::info,
                   "counting into " + database_.string() + " again");
}

}  // namespace quibbet
