#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "TestDeviceRoot.h"
#include "store/DataController.h"

namespace testing_support {

// A link of an interface list, at these byte counters.
inline quibbet::InterfaceEntry linkEntry(int ifindex,
                                         const char* name,
                                         std::uint64_t rxBytes,
                                         std::uint64_t txBytes) {
    quibbet::InterfaceEntry link;
    link.ifindex = ifindex;
    link.name = name;
    link.isLinkLevel = true;
    link.receivedBytes = rxBytes;
    link.sentBytes = txBytes;
    return link;
}

// en0 with traffic of its own beside pdp_ip0 at a pair of kilobyte readings.
inline std::vector<quibbet::InterfaceEntry> cellularAt(quibbet::CounterReadings kb) {
    auto bytes = [](std::int32_t reading) { return static_cast<std::uint32_t>(reading) * 1024u; };
    return {linkEntry(1, "en0", 123456789, 98765432),
            linkEntry(2, "pdp_ip0", bytes(kb[0]), bytes(kb[1]))};
}

// An interface list that the test sets; empty means "could not be read".
class FakeInterfaceSource final : public quibbet::InterfaceSource {
  public:
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        ++walks;
        return entries;
    }
    std::string bootId() const override { return boot; }
    std::optional<std::vector<quibbet::InterfaceEntry>> entries =
        std::vector<quibbet::InterfaceEntry>{};
    std::string boot;  // the kernel's boot identity; empty: unknown
    mutable int walks = 0;
};

// A second connection of the test's own, to look at or arrange the file
// behind the store's back.
class RawDatabase {
  public:
    explicit RawDatabase(const std::filesystem::path& file) { sqlite3_open(file.c_str(), &db_); }
    ~RawDatabase() { sqlite3_close(db_); }
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // A look while a running host writes (a tick's transaction) waits that
    // long for it instead of failing at once.
    RawDatabase& waitingWhenBusy(int timeoutMs) {
        sqlite3_busy_timeout(db_, timeoutMs);
        return *this;
    }

    int exec(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }
    // The first column of the first row, or `fallback` when there is none.
    long long integer(const std::string& sql, long long fallback = -999) {
        sqlite3_stmt* statement = nullptr;
        long long value = fallback;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

  private:
    sqlite3* db_ = nullptr;
};

// How many statements a connection has prepared and not finalised.
inline int statementsOf(const quibbet::SqliteConnection& db) {
    int count = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s;
         s = sqlite3_next_stmt(db.handle(), s))
        ++count;
    return count;
}

// A fresh device root with the staged widget bundle, a steerable clock and
// interface list, and the host's defaults in their file.
class StoreFixture : public ::testing::Test {
  protected:
    static constexpr const char* kDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";
    static constexpr const char* kBundle = "/System/Library/WeeAppPlugins/quibbet.bundle";

    std::filesystem::path databaseFile() const { return root_.resolve(kDatabase); }
    std::filesystem::path defaultsFile() const {
        return platform::UserDefaults::fileForDomain(root_.device(), "org.test.host");
    }

    quibbet::DataController& makeController() {
        defaults_ = std::make_shared<platform::UserDefaults>(defaultsFile());
        controller_ = std::make_unique<quibbet::DataController>(root_.device(), defaults_,
                                                                interfaces_, clock_);
        return *controller_;
    }

    TestDeviceRoot root_;
    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::shared_ptr<FakeInterfaceSource> interfaces_ = std::make_shared<FakeInterfaceSource>();
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::unique_ptr<quibbet::DataController> controller_;
};

}  // namespace testing_support
