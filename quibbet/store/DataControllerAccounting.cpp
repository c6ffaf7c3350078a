#include "store/DataController.h"
#include "store/NSDate+String.h"

namespace quibbet {

namespace {

std::int32_t add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

bool DataController::recordGrowthIn(const SqliteConnection& db,
                                    platform::Date date,
                                    std::int32_t download,
                                    std::int32_t upload,
                                    CounterReadings newBaseline) {
    const std::string day = std::to_string(dayKeyOf(date));
    const StoreRead storedDown = db.readInteger("SELECT kbDownload FROM entries WHERE day=" + day);
    const StoreRead storedUp = db.readInteger("SELECT kbUpload FROM entries WHERE day=" + day);
    if (storedDown.status == ReadStatus::Failed || storedUp.status == ReadStatus::Failed)
        return false;
    const std::int32_t newDown = storedDown.ok() ? add32(storedDown.value, download) : download;
    const std::int32_t newUp = storedDown.ok() ? add32(storedUp.valueOrMinusOne(), upload) : upload;
    if (!db.execute("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" + day +
                    ", " + std::to_string(newUp) + ", " + std::to_string(newDown) + ")"))
        return false;
    // A baseline that lands nowhere (no `general` row) is a failure too:
    // the record alone would be counted again by the next tick.
    return db.execute("UPDATE general SET ulValue = " + std::to_string(newBaseline[1]) +
                      ", dlValue = " + std::to_string(newBaseline[0]) + " WHERE id = 1") &&
           sqlite3_changes(db.handle()) == 1;
}

TrafficAccount DataController::accountTraffic(platform::Date date) {
    TrafficAccount account;
    // A sample that failed is no reading of zero, and a baseline that cannot
    // be read is no baseline of -1: either would count all traffic since
    // the interfaces came up a second time. Such a tick records nothing,
    // and the next good one measures the larger growth.
    auto current = sampleDataCounters();
    if (!current)
        return account;
    const SqliteConnection db(databasePath_);
    // IMMEDIATE takes the write lock up front, so the reads and both writes
    // see one state of the file.
    if (!db.execute("BEGIN IMMEDIATE"))
        return account;
    const StoreRead baseDown = db.readInteger("SELECT dlValue FROM general WHERE id = 1");
    const StoreRead baseUp = db.readInteger("SELECT ulValue FROM general WHERE id = 1");
    bool done = baseDown.ok() && baseUp.ok();
    if (done) {
        account.downKb = sub32((*current)[0], baseDown.value);
        account.upKb = sub32((*current)[1], baseUp.value);
        if (account.downKb < 0 || account.upKb < 0) {
            // The counters lie below the baseline: the device restarted or a
            // reading passed 2^31 bytes. Measure afresh from the present
            // counters; the growth before the restart is not guessed.
            const auto restartBaseline = sampleDataCounters();
            current = sampleDataCounters();
            done = restartBaseline && current;
            if (done) {
                account.restarted = true;
                account.downKb = sub32((*current)[0], (*restartBaseline)[0]);
                account.upKb = sub32((*current)[1], (*restartBaseline)[1]);
            }
        }
    }
    // The new baseline is the very reading the growth was measured to, so
    // that consecutive ticks add up to the counters' growth exactly.
    done = done && recordGrowthIn(db, date, account.downKb, account.upKb, *current) &&
           db.execute("COMMIT");
    if (!done)
        db.execute("ROLLBACK");
    account.recorded = done;
    return account;
}

}  // namespace quibbet
