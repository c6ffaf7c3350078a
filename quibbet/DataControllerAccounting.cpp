#include "DataController.h"
#include "NSDate+String.h"

namespace quibbet {

namespace {

std::int32_t add32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

}  // namespace

std::optional<CounterReadings> DataController::readBaseline() {
    const StoreRead down = readDownloadCounter();
    const StoreRead up = readUploadCounter();
    if (!down.ok() || !up.ok())
        return std::nullopt;
    return CounterReadings{down.value, up.value};
}

bool DataController::recordGrowth(platform::Date date,
                                  std::int32_t download,
                                  std::int32_t upload,
                                  CounterReadings newBaseline) {
    const SqliteConnection db(databasePath_);
    // IMMEDIATE takes the write lock up front, so the day's read and both
    // writes see one state of the file.
    if (!db.execute("BEGIN IMMEDIATE"))
        return false;
    const std::string day = std::to_string(dayKeyOf(date));
    const StoreRead storedDown = db.readInteger("SELECT kbDownload FROM entries WHERE day=" + day);
    const StoreRead storedUp = db.readInteger("SELECT kbUpload FROM entries WHERE day=" + day);
    bool done = storedDown.status != ReadStatus::Failed && storedUp.status != ReadStatus::Failed;
    if (done) {
        const std::int32_t newDown = storedDown.ok() ? add32(storedDown.value, download) : download;
        const std::int32_t newUp =
            storedDown.ok() ? add32(storedUp.valueOrMinusOne(), upload) : upload;
        done =
            db.execute("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (" + day +
                       ", " + std::to_string(newUp) + ", " + std::to_string(newDown) + ")");
    }
    // A baseline that lands nowhere (no `general` row) is a failure too:
    // the record alone would be counted again by the next tick.
    done = done &&
           db.execute("UPDATE general SET ulValue = " + std::to_string(newBaseline[1]) +
                      ", dlValue = " + std::to_string(newBaseline[0]) + " WHERE id = 1") &&
           sqlite3_changes(db.handle()) == 1;
    if (done && db.execute("COMMIT"))
        return true;
    db.execute("ROLLBACK");
    return false;
}

}  // namespace quibbet
