// The accounting tick against the kernel's own counters: links in network
// namespaces of the test's own, real traffic over veth pairs, the tick
// driven directly from a thread inside the namespace, and every recorded
// kilobyte compared with /sys/class/net/IF/statistics.

#include <gtest/gtest.h>

#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "ledger/NSDate+String.h"

namespace {

using testing_support::RawDatabase;
using testing_support::VethLink;

constexpr std::uint64_t kMb = 1000 * 1000;
// Large frames keep gigabytes quick: the veth links take a 64 KiB MTU.
constexpr int kFrameBytes = 65000;
constexpr const char* kJumboMtu = "65535";

class LinkAccounting : public testing_support::StoreFixture {
  protected:
    void SetUp() override {
        if (const auto reason = VethLink::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        clock_->set(1381831200);
    }

    // The near namespace with its first link (named `name`), and the store
    // ticking on the kernel's links as seen from inside it.
    void makeLink(const char* name) {
        veth_ = std::make_unique<VethLink>(name);
        ASSERT_TRUE(veth_->ready()) << "could not set up the namespaces";
        ASSERT_TRUE(jumbo(name, veth_->farInterface()));
        defaults_ = std::make_shared<platform::UserDefaults>(defaultsFile());
        source_ = std::make_shared<quibbet::NetlinkInterfaceSource>();
        // Made inside the namespace, as a host there is: a database made at
        // start takes its baseline from the links it sees.
        ASSERT_TRUE(VethLink::runInNamespace(near(), [&] {
            controller_ = std::make_unique<quibbet::DataController>(root_.device(), defaults_,
                                                                    source_, clock_);
        }));
        // The first tick sets the per-link state up; what it records of the
        // template's baseline is outside what the tests measure.
        tick();
        startDay_ = today();
    }
    bool jumbo(const std::string& nearName, const std::string& farName) {
        return VethLink::ip(near(), {"link", "set", nearName, "mtu", kJumboMtu}) &&
               VethLink::ip(far(), {"link", "set", farName, "mtu", kJumboMtu});
    }
    // A second veth pair between the two namespaces, both ends up.
    bool addPair(const std::string& nearName, const std::string& farName) {
        return VethLink::ip(near(), {"link", "add", nearName, "type", "veth", "peer", "name",
                                     farName, "netns", far()}) &&
               jumbo(nearName, farName) && VethLink::ip(near(), {"link", "set", nearName, "up"}) &&
               VethLink::ip(far(), {"link", "set", farName, "up"});
    }

    const std::string& near() const { return veth_->nearNamespace(); }
    const std::string& far() const { return veth_->farNamespace(); }

    // Traffic that `nearName` receives from its peer `farName`, and sends.
    static bool send(const std::string& netns, const std::string& interface, std::uint64_t bytes) {
        const int frames = static_cast<int>(bytes / kFrameBytes);
        return frames == 0 || VethLink::sendFrames(netns, interface, frames, kFrameBytes);
    }
    bool receive(const std::string& farName, std::uint64_t bytes) {
        return send(far(), farName, bytes);
    }
    bool transmit(const std::string& nearName, std::uint64_t bytes) {
        return send(near(), nearName, bytes);
    }

    quibbet::TrafficAccount tick() {
        quibbet::TrafficAccount account;
        EXPECT_TRUE(VethLink::runInNamespace(
            near(), [&] { account = controller_->accountTraffic(clock_->now()); }));
        EXPECT_TRUE(account.recorded);
        return account;
    }

    // The kernel's kilobytes: the floor of its 64-bit byte counter.
    std::pair<long long, long long> kernelKb(const std::string& nearName) {
        const auto rx = VethLink::kernelCounter(near(), nearName, "rx_bytes");
        const auto tx = VethLink::kernelCounter(near(), nearName, "tx_bytes");
        EXPECT_TRUE(rx && tx) << nearName;
        return {static_cast<long long>(rx.value_or(0) / 1024),
                static_cast<long long>(tx.value_or(0) / 1024)};
    }
    std::pair<long long, long long> today() {
        RawDatabase raw(databaseFile());
        const std::string day = std::to_string(quibbet::dayKeyOf(clock_->now()));
        return {raw.integer("SELECT kbDownload FROM entries WHERE day=" + day),
                raw.integer("SELECT kbUpload FROM entries WHERE day=" + day)};
    }
    std::pair<long long, long long> recorded() {
        const auto now = today();
        return {now.first - startDay_.first, now.second - startDay_.second};
    }

    std::unique_ptr<VethLink> veth_;
    std::shared_ptr<quibbet::NetlinkInterfaceSource> source_;
    std::pair<long long, long long> startDay_;
};

std::pair<long long, long long> minus(std::pair<long long, long long> a,
                                      std::pair<long long, long long> b) {
    return {a.first - b.first, a.second - b.second};
}

TEST_F(LinkAccounting, fiveGigabytesEachWayAreRecordedToTheKilobyteAcrossTicksLargerThan2To31) {
    makeLink("pdp_ip0");
    const auto before = kernelKb("pdp_ip0");
    // Per tick: bytes received, bytes sent. Small ticks and ticks that carry
    // more than 2^31 bytes (2147 MB) in one direction or both.
    const std::pair<std::uint64_t, std::uint64_t> schedule[] = {
        {3 * kMb, 1 * kMb},       {2300 * kMb, 5 * kMb},  {1 * kMb, 2300 * kMb},
        {2350 * kMb, 2350 * kMb}, {350 * kMb, 345 * kMb}, {70000, 0}};
    int largeTicks = 0;
    for (const auto& [down, up] : schedule) {
        ASSERT_TRUE(receive(veth_->farInterface(), down));
        ASSERT_TRUE(transmit("pdp_ip0", up));
        const auto account = tick();
        EXPECT_FALSE(account.restarted());
        largeTicks += account.downKb > (1 << 21) || account.upKb > (1 << 21);
    }
    const auto grown = minus(kernelKb("pdp_ip0"), before);
    EXPECT_GT(grown.first, 4800000) << "about 5 GB arrived";
    EXPECT_GT(grown.second, 4800000) << "about 5 GB left";
    EXPECT_EQ(largeTicks, 3) << "three ticks each saw more than 2^31 bytes";
    EXPECT_EQ(recorded(), grown);
    EXPECT_EQ(source_->socketsOpened(), 1) << "one netlink socket for every tick";
}

TEST_F(LinkAccounting, aNonCellularLinkRenamedToWwan0CountsOnlyWhatFlowsAfter) {
    makeLink("eth7");
    ASSERT_TRUE(receive(veth_->farInterface(), 300 * kMb));
    ASSERT_TRUE(transmit("eth7", 20 * kMb));
    tick();
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "eth7", "down"}));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "eth7", "name", "wwan0"}));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "wwan0", "up"}));
    const auto renamed = kernelKb("wwan0");
    tick();
    EXPECT_EQ(recorded(), (std::pair<long long, long long>{0, 0}))
        << "what eth7 carried is not cellular usage";

    ASSERT_TRUE(receive(veth_->farInterface(), 40 * kMb));
    ASSERT_TRUE(transmit("wwan0", 3 * kMb));
    tick();
    EXPECT_EQ(recorded(), minus(kernelKb("wwan0"), renamed));
}

TEST_F(LinkAccounting, aPdpIp0DeletedAndMadeAgainWithTrafficInOneTickCountsTheNewLinksTraffic) {
    makeLink("pdp_ip0");
    ASSERT_TRUE(receive(veth_->farInterface(), 100 * kMb));
    tick();
    const auto first = recorded();
    EXPECT_EQ(first, kernelKb("pdp_ip0"));

    // Deleting one end of a veth pair deletes both.
    ASSERT_TRUE(VethLink::ip(near(), {"link", "del", "pdp_ip0"}));
    ASSERT_TRUE(addPair("pdp_ip0", veth_->farInterface()));
    ASSERT_TRUE(receive(veth_->farInterface(), 400 * kMb));
    ASSERT_TRUE(transmit("pdp_ip0", 30 * kMb));
    const auto account = tick();
    EXPECT_TRUE(account.restartedLinks.empty())
        << "the kernel announced the deletion and the new link, with their counters";
    EXPECT_EQ(minus(recorded(), first), kernelKb("pdp_ip0"))
        << "the new link's counters began at zero";
}

TEST_F(LinkAccounting, aDepartingPdpIp1SubtractsNothingFromPdpIp0sTraffic) {
    makeLink("pdp_ip0");
    ASSERT_TRUE(addPair("pdp_ip1", "qbpeer1"));
    ASSERT_TRUE(receive("qbpeer1", 300 * kMb));
    ASSERT_TRUE(receive(veth_->farInterface(), 10 * kMb));
    tick();
    const auto pdp0 = kernelKb("pdp_ip0");
    const auto first = recorded();
    EXPECT_EQ(first.first, pdp0.first + kernelKb("pdp_ip1").first);

    ASSERT_TRUE(VethLink::ip(near(), {"link", "del", "pdp_ip1"}));
    ASSERT_TRUE(receive(veth_->farInterface(), 500 * kMb));
    ASSERT_TRUE(transmit("pdp_ip0", 7 * kMb));
    tick();
    EXPECT_EQ(minus(recorded(), first), minus(kernelKb("pdp_ip0"), pdp0));
}

TEST_F(LinkAccounting, aLinkStackedOnACountedOneIsCountedOnce) {
    makeLink("pdp_ip0");
    ASSERT_TRUE(VethLink::ip(
        near(), {"link", "add", "link", "pdp_ip0", "name", "rmnet_data0", "type", "macvlan"}));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "rmnet_data0", "up"}));
    const auto before = kernelKb("pdp_ip0");
    // Broadcast frames reach the macvlan as well; what it sends leaves
    // through pdp_ip0. Both links count the same bytes.
    ASSERT_TRUE(receive(veth_->farInterface(), 200 * kMb));
    ASSERT_TRUE(transmit("rmnet_data0", 100 * kMb));
    tick();
    const auto lower = minus(kernelKb("pdp_ip0"), before);
    EXPECT_GT(kernelKb("rmnet_data0").second, 90000) << "the stacked link carried the upload";
    EXPECT_EQ(recorded(), lower) << "the lower link's traffic once";
}

}  // namespace

namespace {

// A counter wrap cannot be made on a real link in a test's time; these
// readings stand in for a driver that keeps 32-bit counters, beside a reset
// to zero and a reboot.
using LinkCounterFaults = testing_support::StoreFixture;

TEST_F(LinkCounterFaults, aWrapCountsOnAndAResetOrARebootCountsWhatFlowedSince) {
    constexpr std::uint64_t kKb = 1024;
    auto at = [](int ifindex, const char* name, std::uint64_t rx, std::uint64_t tx) {
        quibbet::InterfaceEntry entry{name, true, rx, tx};
        entry.ifindex = ifindex;
        return entry;
    };
    auto& store = makeController();
    const auto day = [&] {
        RawDatabase raw(databaseFile());
        const std::string key = std::to_string(quibbet::dayKeyOf(clock_->now()));
        return std::pair<long long, long long>{
            raw.integer("SELECT kbDownload FROM entries WHERE day=" + key),
            raw.integer("SELECT kbUpload FROM entries WHERE day=" + key)};
    };
    interfaces_->boot = "boot-1";
    interfaces_->entries = {{at(3, "pdp_ip0", (1ull << 32) - 100 * kKb, 10 * kKb),
                             at(4, "wwan0", 900000 * kKb, 80000 * kKb)}};
    ASSERT_TRUE(store.accountTraffic(clock_->now()).recorded);
    const auto start = day();

    clock_->advance(5);
    interfaces_->entries = {{at(3, "pdp_ip0", 400 * kKb, 12 * kKb), at(4, "wwan0", 3 * kKb, 0)}};
    auto account = store.accountTraffic(clock_->now());
    EXPECT_TRUE(account.restarted()) << "wwan0 fell to nearly zero from mid-range";
    EXPECT_EQ(day(), (std::pair<long long, long long>{start.first + 500 + 3, start.second + 2}))
        << "pdp_ip0 wrapped at 2^32 and counts on; wwan0 counts what it holds since its reset";

    // The machine restarted: every link began at zero, and what each holds
    // flowed before this host started, uncounted by anyone.
    clock_->advance(600);
    interfaces_->boot = "boot-2";
    interfaces_->entries = {{at(3, "pdp_ip0", 40 * kKb, 10 * kKb), at(4, "wwan0", 4000 * kKb, 0)}};
    account = store.accountTraffic(clock_->now());
    EXPECT_TRUE(account.recorded) << quibbet::describeAccountingFailure(account.failure) << " " << account.resultCode;
    EXPECT_TRUE(account.rebooted);
    EXPECT_EQ(day(),
              (std::pair<long long, long long>{start.first + 503 + 4040, start.second + 2 + 10}));

    clock_->advance(5);
    interfaces_->entries = {{at(3, "pdp_ip0", 47 * kKb, 11 * kKb), at(4, "wwan0", 4001 * kKb, 0)}};
    account = store.accountTraffic(clock_->now());
    EXPECT_FALSE(account.restarted());
    EXPECT_EQ(day(),
              (std::pair<long long, long long>{start.first + 4543 + 8, start.second + 12 + 1}));
}

}  // namespace

namespace {

// The kernel's links with the boot identity the test gives: a reboot cannot
// be made in a test, but every link made anew after one can.
class BootOf final : public quibbet::InterfaceSource {
  public:
    explicit BootOf(std::string boot) : boot_(std::move(boot)) {}
    std::optional<std::vector<quibbet::InterfaceEntry>> interfaceEntries() const override {
        return links_.interfaceEntries();
    }
    std::optional<quibbet::InterfaceSample> sample() const override { return links_.sample(); }
    std::string bootId() const override { return boot_; }

  private:
    std::string boot_;
    quibbet::NetlinkInterfaceSource links_;
};

class RebootAccounting : public LinkAccounting {
  protected:
    // A host of `boot` starting on the links as they are, ticking once.
    void startHost(const std::string& boot) {
        controller_.reset();
        ASSERT_TRUE(VethLink::runInNamespace(near(), [&] {
            controller_ = std::make_unique<quibbet::DataController>(
                root_.device(), defaults_, std::make_shared<BootOf>(boot), clock_);
        }));
        clock_->advance(5);
        account_ = tick();
    }
    quibbet::TrafficAccount account_;
};

TEST_F(RebootAccounting, trafficBetweenTheBootAndTheHostsStartIsCountedOnceAndARestartCountsNothingTwice) {
    makeLink("pdp_ip0");
    startHost("boot-1");
    ASSERT_TRUE(receive(veth_->farInterface(), 50 * kMb));
    startHost("boot-1");
    const auto beforeReboot = recorded();
    EXPECT_EQ(beforeReboot, kernelKb("pdp_ip0")) << "the first boot's traffic";

    // The machine restarts: the modem's link is made anew and carries
    // traffic before the user logs in and the host starts.
    ASSERT_TRUE(VethLink::ip(near(), {"link", "del", "pdp_ip0"}));
    ASSERT_TRUE(addPair("pdp_ip0", veth_->farInterface()));
    ASSERT_TRUE(receive(veth_->farInterface(), 4 * kMb));
    ASSERT_TRUE(transmit("pdp_ip0", 1 * kMb));
    const auto sinceBoot = kernelKb("pdp_ip0");
    ASSERT_GT(sinceBoot.first, 3000);
    clock_->advance(3600);
    startHost("boot-2");
    EXPECT_TRUE(account_.rebooted);
    EXPECT_EQ(minus(recorded(), beforeReboot), sinceBoot) << "counted once, from the boot";

    // The host restarts within the boot: nothing is counted twice.
    startHost("boot-2");
    EXPECT_FALSE(account_.restarted());
    EXPECT_EQ(minus(recorded(), beforeReboot), sinceBoot);
    ASSERT_TRUE(receive(veth_->farInterface(), 2 * kMb));
    startHost("boot-2");
    EXPECT_EQ(minus(recorded(), beforeReboot), kernelKb("pdp_ip0"));
}

}  // namespace

namespace {

// Links that change between two ticks, on real links: the kernel announces
// each change with the counters of its moment, and the accounting counts
// only what flowed while the link was cellular and here.
class LinksThatMove : public LinkAccounting {
  protected:
    bool moveTo(const std::string& from, const std::string& to, const std::string& link) {
        return VethLink::ip(from, {"link", "set", link, "netns", to});
    }
    bool rename(const std::string& netns, const std::string& from, const std::string& to) {
        return VethLink::ip(netns, {"link", "set", from, "down"}) &&
               VethLink::ip(netns, {"link", "set", from, "name", to}) &&
               VethLink::ip(netns, {"link", "set", to, "up"});
    }
};

TEST_F(LinksThatMove, aRenameToANonCellularNameAndBackCountsOnlyTheCellularStretches) {
    makeLink("pdp_ip0");
    const auto start = kernelKb("pdp_ip0");
    std::pair<long long, long long> cellular{0, 0};
    for (int flap = 0; flap < 3; ++flap) {
        const auto before = kernelKb("pdp_ip0");
        ASSERT_TRUE(receive(veth_->farInterface(), 2 * kMb));
        cellular = minus(cellular, minus(before, kernelKb("pdp_ip0")));
        ASSERT_TRUE(rename(near(), "pdp_ip0", "eth8"));
        ASSERT_TRUE(receive(veth_->farInterface(), 5 * kMb)) << "carried as eth8";
        ASSERT_TRUE(rename(near(), "eth8", "pdp_ip0"));
        const auto back = kernelKb("pdp_ip0");
        ASSERT_TRUE(receive(veth_->farInterface(), 1 * kMb));
        cellular = minus(cellular, minus(back, kernelKb("pdp_ip0")));
        tick();
    }
    EXPECT_EQ(recorded(), cellular);
    EXPECT_LT(recorded().first, minus(kernelKb("pdp_ip0"), start).first / 2)
        << "what it carried as eth8 is not counted";
}

TEST_F(LinksThatMove, aLinkMovedOutAndBackWithoutTrafficCountsNothing) {
    makeLink("pdp_ip0");
    ASSERT_TRUE(receive(veth_->farInterface(), 100 * kMb));
    tick();
    const auto counted = recorded();
    ASSERT_TRUE(moveTo(near(), far(), "pdp_ip0"));
    tick();
    ASSERT_TRUE(moveTo(far(), near(), "pdp_ip0"));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "pdp_ip0", "up"}));
    tick();
    // And once more within one tick.
    ASSERT_TRUE(moveTo(near(), far(), "pdp_ip0"));
    ASSERT_TRUE(moveTo(far(), near(), "pdp_ip0"));
    tick();
    EXPECT_EQ(recorded(), counted) << "its 100 MB were counted once, before it moved";
}

TEST_F(LinksThatMove, aLinkMovedInCountsOnlyWhatItCarriesHere) {
    makeLink("pdp_ip0");
    // wwan0 carries 100 MB in the far namespace, then comes over.
    ASSERT_TRUE(VethLink::ip(far(), {"link", "add", "wwan0", "type", "veth", "peer", "name",
                                     "qbpeer9"}));
    ASSERT_TRUE(VethLink::ip(far(), {"link", "set", "wwan0", "up"}));
    ASSERT_TRUE(VethLink::ip(far(), {"link", "set", "qbpeer9", "up"}));
    ASSERT_TRUE(VethLink::ip(far(), {"link", "set", "wwan0", "mtu", kJumboMtu}));
    ASSERT_TRUE(VethLink::ip(far(), {"link", "set", "qbpeer9", "mtu", kJumboMtu}));
    ASSERT_TRUE(VethLink::sendFrames(far(), "qbpeer9", static_cast<int>(100 * kMb / kFrameBytes),
                                     kFrameBytes));
    const auto before = recorded();
    ASSERT_TRUE(moveTo(far(), near(), "wwan0"));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "wwan0", "up"}));
    const auto arrived = kernelKb("wwan0");
    ASSERT_GT(arrived.first, 90000) << "it carried its 100 MB elsewhere";
    ASSERT_TRUE(VethLink::sendFrames(near(), "wwan0", 100, kFrameBytes));
    tick();
    EXPECT_EQ(minus(recorded(), before), minus(kernelKb("wwan0"), arrived));
}

// A veth link's counters read zero in the announcements of its own
// deletion (its peer goes first), so the old link's last stretch cannot be
// shown here; the new link's traffic before the next tick is all counted.
TEST_F(LinksThatMove, aLinkDeletedAndMadeAgainUnderItsIndexAndNameCountsTheNewLinksTraffic) {
    makeLink("pdp_ip0");
    ASSERT_TRUE(receive(veth_->farInterface(), 10 * kMb));
    tick();
    const auto first = recorded();
    const auto index = VethLink::ifindexOf(near(), "pdp_ip0");
    ASSERT_TRUE(index);
    ASSERT_TRUE(VethLink::ip(near(), {"link", "del", "pdp_ip0"}));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "add", "pdp_ip0", "index", std::to_string(*index),
                                      "type", "veth", "peer", "name", veth_->farInterface(),
                                      "netns", far()}));
    ASSERT_TRUE(jumbo("pdp_ip0", veth_->farInterface()));
    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "pdp_ip0", "up"}));
    ASSERT_TRUE(VethLink::ip(far(), {"link", "set", veth_->farInterface(), "up"}));
    ASSERT_EQ(VethLink::ifindexOf(near(), "pdp_ip0"), index);
    ASSERT_TRUE(receive(veth_->farInterface(), 40 * kMb));
    tick();
    EXPECT_EQ(minus(recorded(), first), kernelKb("pdp_ip0"));
}

// Two hosts on one database, each in a namespace of its own with its own
// pdp_ip0 at the same index: each counts its own link, each byte once.
TEST_F(LinkAccounting, twoHostsInTwoNamespacesCountEachTheirOwnLink) {
    makeLink("pdp_ip0");
    VethLink other("pdp_ip0");
    ASSERT_TRUE(other.ready());
    ASSERT_EQ(VethLink::ifindexOf(near(), "pdp_ip0"),
              VethLink::ifindexOf(other.nearNamespace(), "pdp_ip0"));
    std::unique_ptr<quibbet::DataController> second;
    ASSERT_TRUE(VethLink::runInNamespace(other.nearNamespace(), [&] {
        second = std::make_unique<quibbet::DataController>(
            root_.device(), defaults_, std::make_shared<quibbet::NetlinkInterfaceSource>(), clock_);
    }));
    auto tickSecond = [&] {
        bool recorded = false;
        EXPECT_TRUE(VethLink::runInNamespace(other.nearNamespace(), [&] {
            recorded = second->accountTraffic(clock_->now()).recorded;
        }));
        EXPECT_TRUE(recorded);
    };
    tickSecond();
    const auto start = recorded();
    const auto firstStart = kernelKb("pdp_ip0");
    auto otherKb = [&] {
        const auto rx = VethLink::kernelCounter(other.nearNamespace(), "pdp_ip0", "rx_bytes");
        return static_cast<long long>(rx.value_or(0) / 1024);
    };
    const long long secondStart = otherKb();
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(receive(veth_->farInterface(), 3 * kMb));
        ASSERT_TRUE(VethLink::sendFrames(other.farNamespace(), other.farInterface(),
                                         static_cast<int>(7 * kMb / 1500), 1500));
        tick();
        tickSecond();
    }
    const long long expected =
        (kernelKb("pdp_ip0").first - firstStart.first) + (otherKb() - secondStart);
    EXPECT_EQ(recorded().first - start.first, expected);
}

}  // namespace
