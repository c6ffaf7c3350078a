// The links people's modems have, counted by what they are: real links in
// network namespaces of the test's own carry real traffic, and the
// accounting (on the kernel's counters, with ModemManager's stand-in on a
// private system bus telling which modem, SIM and roaming state each link
// is of) records each counted link's bytes once, by SIM and roaming.

#include <gtest/gtest.h>

#include <map>

#include "ModemManagerStandIn.h"
#include "NetworkNamespace.h"
#include "PrivateDbusDaemon.h"
#include "StoreFixture.h"
#include "WidgetSettings.h"
#include "core/ModemLinkDirectory.h"
#include "ledger/SimTable.h"
#include "ledger/UsageSlots.h"

namespace {

namespace fs = std::filesystem;
using quibbet::Traffic;
using quibbet::UsageRow;
using testing_support::ModemManagerStandIn;
using testing_support::VethLink;

constexpr int kModemFrameBytes = 1500;

// Gives a test its links, modems and store. The order matters: startModemManager if modems are
// needed, then makeLinks, any addPair and any settings, then startStore; after that traffic and
// tick alternate, and usage is compared with the kernel's own counters.
class ModemLinksAccounting : public testing_support::StoreFixture {
  protected:
    void SetUp() override {
        // An empty reason means that namespaces and links can be made here; otherwise the test
        // body is not run.
        if (const auto reason = VethLink::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        clock_->set(1800000000);
    }
    void TearDown() override {
        controller_.reset();
        standIn_.reset();
        bus_.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // ModemManager's stand-in on a system bus of the test's own.
    void startModemManager() {
        if (!testing_support::PrivateDbusDaemon::available() || !ModemManagerStandIn::available())
            GTEST_SKIP() << "needs dbus-daemon and python3-dbus (tools/install-deps.sh)";
        fs::create_directories(root_.path() / "bus");
        bus_ = std::make_unique<testing_support::PrivateDbusDaemon>(root_.path() / "bus");
        // The address is asked for only once the daemon runs. The environment variable set from it
        // is where D-Bus clients look for the system bus, so this has to happen before startStore
        // creates the directory of modem links.
        ASSERT_TRUE(bus_->start());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
        standIn_ = std::make_unique<ModemManagerStandIn>(bus_->address());
        ASSERT_TRUE(standIn_->start());
    }

    // The near namespace with its first link, and the store on the
    // kernel's links as a host there sees them.
    void makeLinks(const std::string& first) {
        veth_ = std::make_unique<VethLink>(first);
        ASSERT_TRUE(veth_->ready());
        peers_[first] = veth_->farInterface();
    }
    // Needs makeLinks first, whose two namespaces it uses. The far end is created directly in the
    // other namespace, and both ends are set up because a veth link has no carrier until its peer
    // is up too.
    void addPair(const std::string& nearName, const std::string& farName) {
        const std::string& near = veth_->nearNamespace();
        const std::string& far = veth_->farNamespace();
        ASSERT_TRUE(VethLink::ip(near, {"link", "add", nearName, "type", "veth", "peer", "name",
                                        farName, "netns", far}));
        ASSERT_TRUE(VethLink::ip(near, {"link", "set", nearName, "up"}));
        ASSERT_TRUE(VethLink::ip(far, {"link", "set", farName, "up"}));
        peers_[nearName] = farName;
    }
    void startStore() {
        owners_ = std::make_shared<quibbet::ModemLinkDirectory>(root_.device());
        defaults_ = std::make_shared<platform::UserDefaults>(defaultsFile());
        // A netlink socket stays with the namespace it was opened in, so the source is created
        // inside the near one, and ticks run there as well.
        ASSERT_TRUE(VethLink::runInNamespace(veth_->nearNamespace(), [&] {
            controller_ = std::make_unique<quibbet::DataController>(
                root_.device(), defaults_, std::make_shared<quibbet::NetlinkInterfaceSource>(),
                clock_, owners_);
        }));
        // This first tick gives the accounting its starting counters; tests read their own kernel
        // totals after it and expect only the growth from there.
        tick();
    }
    void tick() {
        clock_->advance(5);
        quibbet::TrafficAccount account;
        ASSERT_TRUE(VethLink::runInNamespace(veth_->nearNamespace(), [&] {
            account = controller_->accountTraffic(clock_->now());
        }));
        ASSERT_TRUE(account.recorded) << quibbet::describeAccountingFailure(account.failure);
    }
    // Frames to `link` from its peer, and from it.
    void traffic(const std::string& link, int framesIn, int framesOut) {
        // Frames sent by the peer arrive on the link and count as down; those sent on the link
        // itself count as up. The link must have come from makeLinks or addPair, or no peer name
        // is known for it.
        ASSERT_TRUE(framesIn == 0 || VethLink::sendFrames(veth_->farNamespace(), peers_[link],
                                                          framesIn, kModemFrameBytes));
        ASSERT_TRUE(framesOut == 0 || VethLink::sendFrames(veth_->nearNamespace(), link,
                                                           framesOut, kModemFrameBytes));
    }
    // The kernel's kilobytes of `link` now (the floor of its 64-bit counters).
    Traffic kernelKb(const std::string& link) {
        // Each total is floored before tests subtract: 2047 bytes are 1 KB and 2048 are 2, so one
        // more byte can add a kilobyte. Differences of such totals add up without a remainder over
        // several ticks, which is what allows exact comparison.
        const auto rx = VethLink::kernelCounter(veth_->nearNamespace(), link, "rx_bytes");
        const auto tx = VethLink::kernelCounter(veth_->nearNamespace(), link, "tx_bytes");
        EXPECT_TRUE(rx && tx) << link;
        return Traffic{static_cast<std::int64_t>(rx.value_or(0) / 1024),
                       static_cast<std::int64_t>(tx.value_or(0) / 1024)};
    }
    // The day's usage of the ledger by link, SIM and roaming.
    std::vector<UsageRow> usage() {
        const quibbet::SqliteConnection db(databaseFile());
        std::vector<UsageRow> rows;
        // All three splits are on, so rows of different links, SIMs or roaming states are not
        // merged and usageOf can pick among them.
        quibbet::UsageSlots::forEachRow(db, quibbet::SlotSpan::day, 0,
                                        std::numeric_limits<std::int64_t>::max(),
                                        quibbet::UsageSplit{true, true, true},
                                        [&](const UsageRow& row) { rows.push_back(row); });
        return rows;
    }
    // Sums the rows of one link. A SIM of "*" and a negative roaming value match everything; 0
    // takes home use only and 1 roaming use only.
    Traffic usageOf(const std::string& link, const std::string& sim = "*", int roaming = -1) {
        Traffic sum;
        for (const UsageRow& row : usage()) {
            if (row.key.link == link && (sim == "*" || row.key.sim == sim) &&
                (roaming < 0 || row.key.roaming == (roaming == 1)))
                sum += row.traffic;
        }
        return sum;
    }
    // Reads the directory that startStore creates. An unknown link gives an empty key, which the
    // tests notice by checking the length.
    std::string simKeyOf(const std::string& link) {
        for (const CTModemLink& each : owners_->links()) {
            if (link == each.interfaceName)
                return each.simKey;
        }
        return {};
    }

    std::unique_ptr<testing_support::PrivateDbusDaemon> bus_;
    std::unique_ptr<ModemManagerStandIn> standIn_;
    std::unique_ptr<VethLink> veth_;
    // Near link name to the name of its far end.
    std::map<std::string, std::string> peers_;
    // Shared with the controller, so tests see the same SIM keys that the accounting uses.
    std::shared_ptr<quibbet::ModemLinkDirectory> owners_;
};

struct KindCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    const char* link;
    const char* countedInterfaces;  // the user's setting; "" for none
    bool namedByModemManager;       // a connected bearer's interface
    bool counts;
};

class LinksByWhatTheyAre : public ModemLinksAccounting,
                           public ::testing::WithParamInterface<KindCase> {};

// Runs one kind of link through two rounds of traffic and expects either exactly the kernel's
// growth or nothing at all; a link counted twice would show double.
TEST_P(LinksByWhatTheyAre, countEachCellularLinkOnceAndNoOtherLink) {
    const KindCase& c = GetParam();
    if (c.namedByModemManager)
        startModemManager();
    makeLinks(c.link);
    // Only a setting that is not empty is written, and before startStore, so the other cases run
    // without one.
    if (*c.countedInterfaces)
        testing_support::writeWidgetSettings(root_.device(),
                                             {{"CountedInterfaces", std::string(c.countedInterfaces)}});
    if (c.namedByModemManager) {
        // The modem's port is cdc-wdm0, not the link under test, so only the bearer connected next
        // ties the link to this modem.
        standIn_->addModem({3, {"cdc-wdm0"}, "8949020000012345678", "Quibbet Mobile", 1, 60});
        standIn_->connectBearer(3, c.link);
    }
    startStore();
    const Traffic before = kernelKb(c.link);
    traffic(c.link, 700, 90);
    tick();
    traffic(c.link, 40, 300);
    tick();
    const Traffic grown{kernelKb(c.link).downKb - before.downKb,
                        kernelKb(c.link).upKb - before.upKb};
    // The 740 frames received are 1110000 bytes, about 1084 KB. Without this check a link that
    // should not count would pass even if no traffic had flowed.
    ASSERT_GT(grown.downKb, 1000);
    EXPECT_EQ(usageOf(c.link), c.counts ? grown : Traffic{}) << c.link;
}

// Some names appear twice so that one condition differs: enx0c5b8f279a64 counts with the pattern
// and not without it, and usb0 counts by the bearer or by the user's list. That list has a space
// after its comma, which must not spoil the match. The longest name has 15 characters, the most
// Linux allows for an interface.
INSTANTIATE_TEST_SUITE_P(
    Links,
    LinksByWhatTheyAre,
    ::testing::Values(KindCase{"systemdsModemName", "wwp0s20f0u3i12", "", false, true},
                      KindCase{"systemdsModemNameByAddress", "wwx0c5b8f279a64", "", false, true},
                      KindCase{"aBearerOfModemManager", "ppp0", "", true, true},
                      KindCase{"aPhoneTetheringNamedByModemManager", "usb0", "", true, true},
                      KindCase{"usb0InTheUsersPatterns", "usb0", "wlan9, usb0", false, true},
                      KindCase{"enxInTheUsersPatterns", "enx0c5b8f279a64", "enx*", false, true},
                      KindCase{"enxWithoutTheSetting", "enx0c5b8f279a64", "", false, false},
                      KindCase{"eth0", "eth0", "", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemLinksAccounting, eachSimsAndRoamingUsageIsTheTrafficSentOnItToTheKilobyte) {
    startModemManager();
    makeLinks("wwan0");
    addPair("wwan1", "qbpeer1");
    // Here each modem's port is the network link itself, so no bearer has to be connected.
    standIn_->addModem({0, {"wwan0"}, "8949020000011111111", "Home Net", 1, 70});
    standIn_->addModem({1, {"wwan1"}, "8944110000022222222", "Other Net", 1, 40});
    startStore();
    const std::string simA = simKeyOf("wwan0");
    const std::string simB = simKeyOf("wwan1");
    // The length check rules out the empty key of an unknown link, which would otherwise let later
    // lookups match nothing.
    ASSERT_EQ(simA.size(), 12u);
    ASSERT_EQ(simB.size(), 12u);
    ASSERT_NE(simA, simB);

    // Home use on both SIMs.
    Traffic start0 = kernelKb("wwan0"), start1 = kernelKb("wwan1");
    traffic("wwan0", 800, 100);
    traffic("wwan1", 300, 50);
    tick();
    const Traffic a0 = kernelKb("wwan0");

    // Another SIM in the first modem: what flows after the swap is its own.
    standIn_->swapSim(0, "8949020000033333333", "Home Net");
    tick();  // the tick that sees the new SIM
    // This total is the border between the two SIMs: the tick that notices the swap still books
    // the bytes before it to the old SIM, and later ones go to the new.
    const Traffic a1 = kernelKb("wwan0");
    const std::string simC = simKeyOf("wwan0");
    ASSERT_NE(simC, simA);
    traffic("wwan0", 500, 20);
    tick();
    const Traffic a2 = kernelKb("wwan0");

    // The second modem roams: its traffic is roaming use from then on.
    standIn_->setRegistrationState(1, 5);
    tick();
    // As with the swap, usage up to the tick that sees the change stays home use, and roaming
    // begins from this total.
    const Traffic b1 = kernelKb("wwan1");
    traffic("wwan1", 600, 60);
    tick();
    const Traffic b2 = kernelKb("wwan1");

    auto minus = [](Traffic a, Traffic b) { return Traffic{a.downKb - b.downKb, a.upKb - b.upKb}; };
    EXPECT_EQ(usageOf("wwan0", simA), minus(a1, start0) + Traffic{}) << "SIM A up to the swap";
    // Together with the line before, this spans start0 to a2 with a1 as the shared border, so no
    // kilobyte may be lost or booked twice.
    EXPECT_EQ(usageOf("wwan0", simC), minus(a2, a1)) << "SIM C after it";
    EXPECT_EQ(usageOf("wwan1", simB, 0), minus(b1, start1)) << "SIM B at home";
    EXPECT_EQ(usageOf("wwan1", simB, 1), minus(b2, b1)) << "SIM B roaming";
    // 800 frames are 1200000 bytes, about 1171 KB, which shows that the equal sums above are not
    // merely zeros.
    EXPECT_GT(minus(a0, start0).downKb, 1000);

    // Every SIM in the usage rows is known by its operator and last digits,
    // and no ICCID is stored anywhere.
    const quibbet::SqliteConnection db(databaseFile());
    const auto sims = quibbet::SimTable::readSims(db);
    ASSERT_TRUE(sims);
    std::map<std::string, std::string> lastDigits;
    // Joins operator and digits into one text; an ICCID ending in 11111111 is expected to leave
    // just 1111.
    for (const auto& sim : *sims)
        lastDigits[sim.key] = sim.operatorName + " " + sim.lastDigits;
    EXPECT_EQ(lastDigits[simA], "Home Net 1111");
    EXPECT_EQ(lastDigits[simB], "Other Net 2222");
    EXPECT_EQ(lastDigits[simC], "Home Net 3333");
    testing_support::RawDatabase raw(databaseFile());
    // The ICCIDs used in this test start with 8949 or 8944, so these two patterns would find any
    // of them used as a key.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sims WHERE sim LIKE '8949%' OR sim LIKE '8944%'"), 0);
}

}  // namespace
