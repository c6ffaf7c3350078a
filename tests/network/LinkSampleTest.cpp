// A sample of the links with the changes the kernel announced in between,
// on real links in namespaces of the test's own: every event's counters
// are checked against what sysfs said at that moment.

#include <gtest/gtest.h>
#include <net/if.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "NetworkNamespace.h"
#include "TestDeviceRoot.h"
#include "VethFixture.h"
#include "network/LinkList.h"

namespace {

using platform::LinkEvent;
using platform::LinkSample;
using testing_support::VethLink;

using Kind = LinkEvent::Kind;

// Gives a pointer into the given vector, or null when no link has the name; the vector must
// outlive it.
const platform::LinkInfo* linkNamed(const std::vector<platform::LinkInfo>& links,
                                    const std::string& name) {
    const auto found = std::find_if(links.begin(), links.end(),
                                    [&](const auto& link) { return link.name == name; });
    return found == links.end() ? nullptr : &*found;
}

// What a test expects among a sample's events; others may come between
// (a link set down or up announces itself too).
struct ExpectedEvent {
    Kind kind;
    std::string name;
    // Both counters are compared exactly, so a story has to read them right before the change that
    // is to announce them.
    std::uint64_t rxBytes;
    std::uint64_t txBytes;
    bool movedAway = false;
    int ifindex = 0;  // 0: any
};

std::string describe(const LinkEvent& event) {
    std::ostringstream text;
    text << (event.kind == Kind::removed ? "removed " : "changed ") << event.link.name << "#"
         << event.link.ifindex << " rx " << event.link.rxBytes << " tx " << event.link.txBytes
         << (event.movedAway ? " moved away" : "");
    return text.str();
}

std::string describe(const std::vector<LinkEvent>& events) {
    std::string text;
    for (const auto& event : events)
        text += "\n  " + describe(event);
    return text;
}

// An ifindex of 0 in the expectation matches any link, as no real link has that index; the other
// fields must all be equal.
bool matches(const LinkEvent& event, const ExpectedEvent& expected) {
    return event.kind == expected.kind && event.link.name == expected.name &&
           event.link.rxBytes == expected.rxBytes && event.link.txBytes == expected.txBytes &&
           event.movedAway == expected.movedAway &&
           (expected.ifindex == 0 || event.link.ifindex == expected.ifindex);
}

// The last event of that kind for that name, or none.
const LinkEvent* lastEvent(const std::vector<LinkEvent>& events,
                           Kind kind,
                           const std::string& name) {
    // Searches from the back, since a link set down or up may have announced the same name several
    // times.
    const auto found = std::find_if(events.rbegin(), events.rend(), [&](const auto& event) {
        return event.kind == kind && event.link.name == name;
    });
    return found == events.rend() ? nullptr : &*found;
}

// True when the expected events appear among `events` in their order.
bool containsInOrder(const std::vector<LinkEvent>& events,
                     const std::vector<ExpectedEvent>& expected) {
    // Each expected event takes the first match after the one before it. Taking the earliest
    // leaves the most events for the rest, so no order that fits is missed.
    auto next = events.begin();
    for (const auto& wanted : expected) {
        next = std::find_if(next, events.end(),
                            [&](const auto& event) { return matches(event, wanted); });
        if (next == events.end())
            return false;
        // Steps past the match, so one event can't stand for two expected ones.
        ++next;
    }
    return true;
}

class LinkSampleOnKernel : public testing_support::VethFixture {
  public:
    // For the stories of the tables below.
    const std::string& near() const { return veth_->nearNamespace(); }
    const std::string& far() const { return veth_->farNamespace(); }

    // One sample from a thread inside the namespace.
    LinkSample sampleIn(platform::LinkList& list, const std::string& netns) {
        // Stays unset if the lambda never ran in the namespace; the caller then gets a failed
        // expectation and an empty sample.
        std::optional<LinkSample> sample;
        EXPECT_TRUE(VethLink::runInNamespace(netns, [&] { sample = list.sample(); }));
        EXPECT_TRUE(sample.has_value());
        return sample.value_or(LinkSample{});
    }
    LinkSample sampleInside(platform::LinkList& list) { return sampleIn(list, near()); }
    int indexIn(const std::string& netns, const std::string& name) {
        // if_nametoindex looks in the calling thread's namespace, so it has to run inside netns.
        int index = 0;
        VethLink::runInNamespace(netns,
                                 [&] { index = static_cast<int>(::if_nametoindex(name.c_str())); });
        return index;
    }
    // Both counters as sysfs has them now.
    std::pair<std::uint64_t, std::uint64_t> counters(const std::string& netns,
                                                     const std::string& name) {
        const auto rx = VethLink::kernelCounter(netns, name, "rx_bytes");
        const auto tx = VethLink::kernelCounter(netns, name, "tx_bytes");
        EXPECT_TRUE(rx && tx) << name << " has no counters in " << netns;
        return {rx.value_or(0), tx.value_or(0)};
    }
    // Sets the link down, renames it and sets it up again (the kernel
    // renames only links that are down).
    bool rename(const std::string& netns, const std::string& from, const std::string& to) {
        // The steps stop at the first failure. The wait at the end matters to callers that send
        // frames under the new name right away.
        return VethLink::ip(netns, {"link", "set", from, "down"}) &&
               VethLink::ip(netns, {"link", "set", from, "name", to}) &&
               VethLink::ip(netns, {"link", "set", to, "up"}) && VethLink::waitUntilUp(netns, to);
    }
};

// Each story changes the links between two samples and gives the events
// the second sample must show, with the counters sysfs gave at each moment.
struct LinkStory {
    const char* name;
    // Runs between the two samples and returns the events in the order they must appear, with
    // counters it read along the way.
    std::function<std::vector<ExpectedEvent>(LinkSampleOnKernel&)> act;
    const char* presentLink;  // a link the second sample must show with sysfs's counters
    const char* presentIn;    // "near" or "far"
};

void PrintTo(const LinkStory& story, std::ostream* out) {
    *out << story.name;
}

class LinkSampleStories : public LinkSampleOnKernel,
                          public ::testing::WithParamInterface<LinkStory> {};

TEST_P(LinkSampleStories, showEachChangeWithTheCountersOfItsMoment) {
    platform::LinkList list;
    // The first sample sets the starting point: what changes after it is reported by the next one.
    sampleInside(list);
    std::vector<ExpectedEvent> expected;
    // Checks inside a story are EXPECTs, so after a failed step it still returns its list and the
    // comparison below shows what came.
    ASSERT_NO_FATAL_FAILURE(expected = GetParam().act(*this));
    const LinkSample sample = sampleInside(list);
    EXPECT_TRUE(containsInOrder(sample.events, expected)) << describe(sample.events);
    EXPECT_FALSE(sample.eventsLost);

    const std::string netns = std::string(GetParam().presentIn) == "far" ? far() : near();
    const auto* present = linkNamed(sample.links, GetParam().presentLink);
    ASSERT_TRUE(present) << GetParam().presentLink;
    // The story's traffic has ended by now, so sysfs must still say what the sample said.
    const auto [rx, tx] = counters(netns, GetParam().presentLink);
    EXPECT_EQ(present->rxBytes, rx);
    EXPECT_EQ(present->txBytes, tx);

    // Taking a sample hands its events over, so another one with no change in between has none.
    const LinkSample next = sampleInside(list);
    EXPECT_TRUE(next.events.empty()) << "told twice:" << describe(next.events);
}

INSTANTIATE_TEST_SUITE_P(
    OnRealLinks,
    LinkSampleStories,
    ::testing::Values(
        LinkStory{"aRenameAndARenameBack",
                  [](LinkSampleOnKernel& t) -> std::vector<ExpectedEvent> {
                      // Renaming keeps the index, so both events must carry the one read here.
                      const int index = t.indexIn(t.near(), "pdp_ip0");
                      EXPECT_TRUE(VethLink::sendFrames(t.near(), "pdp_ip0", 20, 1000));
                      EXPECT_TRUE(VethLink::sendFrames(t.far(), "qbpeer0", 3, 700));
                      // Read just before the rename: the announcement of the new name must carry
                      // these counters, 2,100 received and 20,000 sent, not those the link has by
                      // the time of the sample.
                      const auto [rx1, tx1] = t.counters(t.near(), "pdp_ip0");
                      EXPECT_TRUE(t.rename(t.near(), "pdp_ip0", "eth8"));
                      EXPECT_TRUE(VethLink::sendFrames(t.near(), "eth8", 30, 1000));
                      const auto [rx2, tx2] = t.counters(t.near(), "eth8");
                      EXPECT_TRUE(t.rename(t.near(), "eth8", "pdp_ip0"));
                      EXPECT_EQ(tx1, 20u * 1000u);
                      EXPECT_EQ(tx2, 50u * 1000u);
                      // tx goes from 20,000 at the first rename to 50,000 at the second, after 30
                      // more frames as eth8. With both events the bytes can be split between the
                      // names, though the link ends as it began.
                      return {{Kind::changed, "eth8", rx1, tx1, false, index},
                              {Kind::changed, "pdp_ip0", rx2, tx2, false, index}};
                  },
                  "pdp_ip0", "near"},
        LinkStory{
            "aDeleteAndRemakeWithTheSameNameAndIndex",
            [](LinkSampleOnKernel& t) -> std::vector<ExpectedEvent> {
                // Kept to ask for the same index below, so that neither name nor index tells the
                // new link from the old.
                const int index = t.indexIn(t.near(), "pdp_ip0");
                EXPECT_TRUE(VethLink::sendFrames(t.near(), "pdp_ip0", 40, 1000));
                // Has to be read before the delete, which takes the counters away with the link.
                const auto [rxOld, txOld] = t.counters(t.near(), "pdp_ip0");
                EXPECT_TRUE(VethLink::ip(t.near(), {"link", "del", "pdp_ip0"}));
                // Deleting one end of a veth pair deletes the other too, so qbpeer0 is made anew
                // in the far namespace along with it.
                EXPECT_TRUE(VethLink::ip(
                    t.near(), {"link", "add", "pdp_ip0", "index", std::to_string(index), "type",
                               "veth", "peer", "name", "qbpeer0", "netns", t.far()}));
                // A veth end has a carrier only while both ends are up, so the peer is set up too
                // before the wait.
                EXPECT_TRUE(VethLink::ip(t.far(), {"link", "set", "qbpeer0", "up"}));
                EXPECT_TRUE(VethLink::ip(t.near(), {"link", "set", "pdp_ip0", "up"}));
                EXPECT_TRUE(VethLink::waitUntilUp(t.near(), "pdp_ip0"));
                EXPECT_TRUE(VethLink::sendFrames(t.near(), "pdp_ip0", 7, 1000));
                const auto [rxNew, txNew] = t.counters(t.near(), "pdp_ip0");
                // A change that announces the new link with its traffic.
                EXPECT_TRUE(VethLink::ip(t.near(), {"link", "set", "pdp_ip0", "mtu", "1400"}));
                EXPECT_EQ(t.indexIn(t.near(), "pdp_ip0"), index);
                EXPECT_EQ(txNew, 7u * 1000u);
                // The old link ends at 40,000 sent and the new one starts at 0 and reaches 7,000.
                // Without the removal in between it would look like one link whose counter went
                // back.
                return {{Kind::removed, "pdp_ip0", rxOld, txOld, false, index},
                        {Kind::changed, "pdp_ip0", 0, 0, false, index},
                        {Kind::changed, "pdp_ip0", rxNew, txNew, false, index}};
            },
            "pdp_ip0", "near"},
        LinkStory{
            "aMoveOutOfTheNamespaceAndBack",
            [](LinkSampleOnKernel& t) -> std::vector<ExpectedEvent> {
                EXPECT_TRUE(VethLink::sendFrames(t.near(), "pdp_ip0", 25, 1000));
                EXPECT_TRUE(VethLink::sendFrames(t.far(), "qbpeer0", 5, 900));
                const auto [rx, tx] = t.counters(t.near(), "pdp_ip0");
                // The move takes the link along as it is, counters included, so both events below
                // carry the same numbers.
                EXPECT_TRUE(VethLink::ip(t.near(), {"link", "set", "pdp_ip0", "netns", t.far()}));
                EXPECT_TRUE(VethLink::ip(t.far(), {"link", "set", "pdp_ip0", "netns", t.near()}));
                EXPECT_EQ(rx, 5u * 900u);
                // The first event has movedAway set, which tells it from a deletion: the link
                // comes back with 4,500 received, not 0. No index is given, as a move between
                // namespaces may change it.
                return {{Kind::removed, "pdp_ip0", rx, tx, true},
                        {Kind::changed, "pdp_ip0", rx, tx, false}};
            },
            "pdp_ip0", "near"},
        LinkStory{
            "aMoveInOfALinkThatCarriedTrafficElsewhere",
            [](LinkSampleOnKernel& t) -> std::vector<ExpectedEvent> {
                // The pair is made and used wholly in the far namespace, so the list's first
                // sample, taken in the near one, knows nothing of it.
                EXPECT_TRUE(VethLink::ip(
                    t.far(), {"link", "add", "wwan5", "type", "veth", "peer", "name", "wwan5p"}));
                EXPECT_TRUE(VethLink::ip(t.far(), {"link", "set", "wwan5p", "up"}));
                EXPECT_TRUE(VethLink::ip(t.far(), {"link", "set", "wwan5", "up"}));
                EXPECT_TRUE(VethLink::waitUntilUp(t.far(), "wwan5"));
                EXPECT_TRUE(VethLink::sendFrames(t.far(), "wwan5", 60, 1000));
                EXPECT_TRUE(VethLink::sendFrames(t.far(), "wwan5p", 9, 500));
                const auto [rx, tx] = t.counters(t.far(), "wwan5");
                EXPECT_TRUE(VethLink::ip(t.far(), {"link", "set", "wwan5", "netns", t.near()}));
                EXPECT_EQ(tx, 60u * 1000u);
                EXPECT_EQ(rx, 9u * 500u);
                // The link's first event here already shows 60,000 sent and 4,500 received, all of
                // it carried before the move.
                return {{Kind::changed, "wwan5", rx, tx, false}};
            },
            "wwan5", "near"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSampleOnKernel, aSampleWithoutChangesHasNoEventsAndReadsCountersOnly) {
    platform::LinkList list;
    sampleInside(list);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(VethLink::sendFrames(far(), "qbpeer0", 10, 600));
        const LinkSample sample = sampleInside(list);
        EXPECT_TRUE(sample.events.empty()) << describe(sample.events);
        EXPECT_FALSE(sample.eventsLost);
        ASSERT_TRUE(linkNamed(sample.links, "pdp_ip0"));
        // Grows by 6,000 bytes a round: 6,000, 12,000, 18,000.
        EXPECT_EQ(linkNamed(sample.links, "pdp_ip0")->rxBytes, 10u * 600u * (round + 1u));
    }
    EXPECT_EQ(list.linkDumps(), 1);
}

// The events a read without taking them (dump) saw are not lost to the
// next sample.
TEST_F(LinkSampleOnKernel, eventsSeenByADumpComeWithTheNextSample) {
    platform::LinkList list;
    sampleInside(list);
    ASSERT_TRUE(VethLink::ip(near(), {"link", "add", "wwan_br", "type", "bridge"}));
    std::optional<std::vector<platform::LinkInfo>> links;
    // dump() reads the announcement of the new bridge but does not hand out events, so it must
    // keep this one for sample().
    ASSERT_TRUE(VethLink::runInNamespace(near(), [&] { links = list.dump(); }));
    ASSERT_TRUE(links && linkNamed(*links, "wwan_br"));
    const LinkSample sample = sampleInside(list);
    // A new bridge has carried nothing, hence 0 and 0; the index is left open.
    EXPECT_TRUE(containsInOrder(sample.events, {{Kind::changed, "wwan_br", 0, 0}}))
        << describe(sample.events);
}

TEST_F(LinkSampleOnKernel, namesTheNamespaceByItsInodeAndTellsTwoApart) {
    platform::LinkList nearList, farList;
    const LinkSample nearSample = sampleIn(nearList, near());
    const LinkSample farSample = sampleIn(farList, far());
    EXPECT_NE(nearSample.namespaceId, 0u);
    EXPECT_EQ(nearSample.namespaceId, VethLink::namespaceInode(near()));
    EXPECT_EQ(farSample.namespaceId, VethLink::namespaceInode(far()));
    EXPECT_NE(nearSample.namespaceId, farSample.namespaceId);
    // The id stays the same from one sample to the next, so it can be compared over time.
    EXPECT_EQ(sampleIn(nearList, near()).namespaceId, nearSample.namespaceId);
}

TEST_F(LinkSampleOnKernel, aListTakenToAnotherNamespaceSaysItsEventsAreIncomplete) {
    platform::LinkList list;
    sampleInside(list);
    ASSERT_TRUE(VethLink::ip(near(), {"link", "add", "wwan_br", "type", "bridge"}));
    // The bridge's announcement is still waiting in the near namespace when the list is used in
    // the far one. The sample must not pass it off as the far namespace's, so it gives no events
    // and says that some were lost.
    const LinkSample elsewhere = sampleIn(list, far());
    EXPECT_EQ(elsewhere.namespaceId, VethLink::namespaceInode(far()));
    EXPECT_TRUE(elsewhere.eventsLost);
    EXPECT_TRUE(elsewhere.events.empty())
        << "events of the other namespace:" << describe(elsewhere.events);
    EXPECT_FALSE(linkNamed(elsewhere.links, "pdp_ip0"));
}

// Beyond the cap a sample keeps the oldest events and says the rest are lost;
// the next sample starts afresh.
TEST_F(LinkSampleOnKernel, moreChangesThanASampleKeepsAreCutAtTheCapOldestFirst) {
    // Bridges are made down, and a link that is down can be renamed in one step.
    ASSERT_TRUE(VethLink::ip(near(), {"link", "add", "b0", "type", "bridge"}));
    platform::LinkListOptions options;
    options.maxEventsPerSample = 4;
    platform::LinkList list(options);
    sampleInside(list);
    // Ten renames, from b0 to b1 up to b9 to b10. Each gives one event under its new name, so the
    // first four are b1 to b4.
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(VethLink::ip(
            near(), {"link", "set", "b" + std::to_string(i - 1), "name", "b" + std::to_string(i)}));
    const LinkSample sample = sampleInside(list);
    ASSERT_EQ(sample.events.size(), 4u) << describe(sample.events);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sample.events[static_cast<std::size_t>(i)].link.name,
                  "b" + std::to_string(i + 1));
    EXPECT_TRUE(sample.eventsLost);
    // The cut concerns only the events; the links are as they are now, with the last name.
    EXPECT_TRUE(linkNamed(sample.links, "b10"));

    const LinkSample next = sampleInside(list);
    EXPECT_FALSE(next.eventsLost);
    EXPECT_TRUE(next.events.empty());
}

// More changes than the kernel queues announcements for: the sample says
// events were lost, keeps no more than its cap, and still shows every link.
TEST_F(LinkSampleOnKernel, aStormOfChangesSaysEventsWereLostAndStaysBounded) {
    platform::LinkList list;
    sampleInside(list);
    const auto batch = std::filesystem::temp_directory_path() /
                       ("quibbet-link-storm-" + std::to_string(::getpid()) + ".batch");
    {
        std::ofstream commands(batch);
        // MTUs from 20000 to 20999, three times over; no two commands in a row set the same value,
        // so each one is a real change.
        for (int i = 0; i < 3000; ++i)
            commands << "link set lo mtu " << 20000 + i % 1000 << "\n";
        commands << "link add wwan9 type bridge\n";
    }
    const bool ran = VethLink::ip(near(), {"-batch", batch.string()});
    std::filesystem::remove(batch);
    ASSERT_TRUE(ran);
    const LinkSample sample = sampleInside(list);
    EXPECT_TRUE(sample.eventsLost);
    EXPECT_LE(sample.events.size(), platform::LinkListOptions{}.maxEventsPerSample);
    // What was queued before the overflow is still handed out.
    EXPECT_FALSE(sample.events.empty());
    EXPECT_TRUE(linkNamed(sample.links, "wwan9"));
    EXPECT_FALSE(sampleInside(list).eventsLost) << "the loss is told once";
}

// What tells a link that comes back under another index: its addresses and
// kind, and the device type its sysfs entry gives.
struct LinkKindCase {
    const char* kind;
    // These go after the type, as ip takes the options of a kind only there.
    std::vector<std::string> extra;  // arguments of `ip link add NAME address A type KIND ...`
    const char* deviceType;
};

void PrintTo(const LinkKindCase& kind, std::ostream* out) {
    *out << kind.kind;
}

class LinkKinds : public LinkSampleOnKernel, public ::testing::WithParamInterface<LinkKindCase> {};

TEST_P(LinkKinds, showTheirAddressKindAndDeviceType) {
    const std::string address = "02:51:42:0a:0b:0c";
    std::vector<std::string> add{"link",  "add",  "qbk0",         "address",
                                 address, "type", GetParam().kind};
    add.insert(add.end(), GetParam().extra.begin(), GetParam().extra.end());
    // A kind may need a kernel module that is absent, which says nothing about the reader, so the
    // case is skipped.
    if (!VethLink::ip(near(), add))
        GTEST_SKIP() << "this kernel cannot make " << GetParam().kind << " links";
    // A sysfs mount shows the links of one namespace, so the near one needs a mount of its own; it
    // is declared before the list and so outlives it.
    testing_support::NamespaceSysfs sysfs(near());
    ASSERT_TRUE(sysfs.mounted()) << "could not mount a sysfs for the namespace";
    platform::LinkListOptions options;
    options.sysfsRoot = sysfs.root();
    platform::LinkList list(options);
    const LinkSample sample = sampleInside(list);

    const auto* link = linkNamed(sample.links, "qbk0");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->address.text(), address);
    EXPECT_TRUE(link->permanentAddress.empty()) << "a virtual link has no burnt-in address";
    EXPECT_EQ(link->kind, GetParam().kind);
    EXPECT_EQ(link->deviceType, GetParam().deviceType);
    const auto* lo = linkNamed(sample.links, "lo");
    ASSERT_TRUE(lo);
    // Six zero bytes are an address all the same and must not read as empty.
    EXPECT_EQ(lo->address.text(), "00:00:00:00:00:00");
    EXPECT_EQ(lo->kind, "");
}

// veth and dummy links have no device type in sysfs though they have a kind, so the two can't
// stand in for each other.
INSTANTIATE_TEST_SUITE_P(
    Virtual,
    LinkKinds,
    ::testing::Values(LinkKindCase{"veth", {"peer", "name", "qbk0p"}, ""},
                      LinkKindCase{"dummy", {}, ""},
                      LinkKindCase{"bridge", {}, "bridge"},
                      LinkKindCase{"vxlan", {"id", "42", "dstport", "4789"}, "vxlan"}),
    [](const auto& info) { return std::string(info.param.kind); });

// A link's device type is read when the link is new (or renamed), never at
// a tick without changes.
TEST_F(LinkSampleOnKernel, readsEachLinksDeviceTypeOnceWhileItKeepsItsName) {
    ASSERT_TRUE(VethLink::ip(near(), {"link", "add", "wwan_br", "type", "bridge"}));
    testing_support::NamespaceSysfs sysfs(near());
    ASSERT_TRUE(sysfs.mounted()) << "could not mount a sysfs for the namespace";
    platform::LinkListOptions options;
    options.sysfsRoot = sysfs.root();
    platform::LinkList list(options);
    for (int i = 0; i < 5; ++i)
        sampleInside(list);
    EXPECT_EQ(list.deviceTypeReads(), 3) << "lo, pdp_ip0 and wwan_br, once each";

    ASSERT_TRUE(VethLink::ip(near(), {"link", "set", "wwan_br", "name", "pdp_br"}));
    // A rename keeps the index, but the entry moves to a folder of the new name, so the type is
    // read again.
    const LinkSample renamed = sampleInside(list);
    ASSERT_TRUE(linkNamed(renamed.links, "pdp_br"));
    EXPECT_EQ(linkNamed(renamed.links, "pdp_br")->deviceType, "bridge");
    const LinkEvent* rename = lastEvent(renamed.events, Kind::changed, "pdp_br");
    ASSERT_TRUE(rename) << describe(renamed.events);
    EXPECT_EQ(rename->link.deviceType, "bridge");
    for (int i = 0; i < 5; ++i)
        sampleInside(list);
    // Three before the rename and one after; the samples without a change added none.
    EXPECT_EQ(list.deviceTypeReads(), 4) << "the new name once";

    ASSERT_TRUE(VethLink::ip(near(), {"link", "del", "pdp_br"}));
    // The sysfs entry is gone by the time the removal is read, so the type in the event has to be
    // the one kept from before.
    const LinkSample removed = sampleInside(list);
    const LinkEvent* removal = lastEvent(removed.events, Kind::removed, "pdp_br");
    ASSERT_TRUE(removal) << describe(removed.events);
    EXPECT_EQ(removal->link.deviceType, "bridge") << "as it was known";
    EXPECT_FALSE(removal->movedAway);
}

// No kernel here makes a modem's link (CONFIG_WWAN): a sysfs tree of the
// test's own says which real link is one, as qmi_wwan's uevent would.
TEST_F(LinkSampleOnKernel, aLinkWhoseUeventSaysWwanIsOfThatDeviceType) {
    ASSERT_TRUE(
        VethLink::ip(near(), {"link", "add", "wwan0", "type", "veth", "peer", "name", "eth3"}));
    const testing_support::TestDeviceRoot root(false);
    const auto tree = root.path() / "sys";
    const auto entry = [&](const std::string& name, int ifindex, const char* type) {
        std::filesystem::create_directories(tree / "class/net" / name);
        std::ofstream(tree / "class/net" / name / "uevent")
            << "DEVTYPE=" << type << "\nINTERFACE=" << name << "\nIFINDEX=" << ifindex << "\n";
    };
    // This index is the real one, so the entry is taken as wwan0's although the link is a veth.
    entry("wwan0", indexIn(near(), "wwan0"), "wwan");
    // An entry of a link with another index is another namespace's.
    entry("eth3", indexIn(near(), "eth3") + 100, "wwan");
    platform::LinkListOptions options;
    options.sysfsRoot = tree;
    platform::LinkList list(options);
    const LinkSample sample = sampleInside(list);

    ASSERT_TRUE(linkNamed(sample.links, "wwan0") && linkNamed(sample.links, "eth3"));
    EXPECT_EQ(linkNamed(sample.links, "wwan0")->deviceType, "wwan");
    // The entry says wwan, but its index is 100 too high, so it is not eth3's.
    EXPECT_EQ(linkNamed(sample.links, "eth3")->deviceType, "");
    EXPECT_EQ(linkNamed(sample.links, "pdp_ip0")->deviceType, "") << "no entry at all";
}

}  // namespace
