// What the accounting gets of the links: a source of its own making gives
// its list with no events, the kernel's source gives the events with every
// part of each link, on real links in namespaces of the test's own.

#include <gtest/gtest.h>

#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "VethFixture.h"
#include "network/LinkList.h"
#include "store/InterfaceSource.h"

namespace {

using quibbet::InterfaceEvent;
using quibbet::InterfaceSample;
using testing_support::VethLink;

// Goes through the whole list so that the latest match wins, and gives null if there is none. The
// result points into the vector passed in, so that vector must outlive it.
const InterfaceEvent* lastEvent(const std::vector<InterfaceEvent>& events,
                                InterfaceEvent::Kind kind,
                                const std::string& name) {
    const InterfaceEvent* last = nullptr;
    for (const auto& event : events)
        if (event.kind == kind && event.link.name == name)
            last = &event;
    return last;
}

// Gives the first link of that name, or null. The pointer is valid only as long as the list passed
// in.
const quibbet::InterfaceEntry* entryNamed(const std::vector<quibbet::InterfaceEntry>& links,
                                          const std::string& name) {
    for (const auto& link : links)
        if (link.name == name)
            return &link;
    return nullptr;
}

TEST(InterfaceSource, aSourceThatHearsOfNoEventsGivesItsListWithNoneAndNoneLost) {
    testing_support::FakeInterfaceSource source;
    // The list is optional: one that is present, even if empty, makes a sample, while an absent
    // one stands for a failed read.
    source.entries = std::vector<quibbet::InterfaceEntry>{{"pdp_ip0", true, 2048, 1024}};
    const auto sample = source.sample();
    ASSERT_TRUE(sample);
    ASSERT_EQ(sample->links.size(), 1u);
    EXPECT_EQ(sample->links[0].receivedBytes, 2048u);
    EXPECT_TRUE(sample->events.empty());
    EXPECT_FALSE(sample->eventsLost);
    // A source that does not tell its namespace leaves the id at 0.
    EXPECT_EQ(sample->namespaceId, 0u);

    source.entries.reset();
    EXPECT_FALSE(source.sample()) << "a list that could not be read is no sample";
}

class NetlinkSourceOnKernel : public testing_support::VethFixture {
  protected:
    // The source is asked from within the near namespace, because a netlink socket belongs to the
    // namespace it is opened in. The sample stays empty if the source gives none, and a failure to
    // enter the namespace is reported by the EXPECT.
    std::optional<InterfaceSample> sampleInside() {
        std::optional<InterfaceSample> sample;
        EXPECT_TRUE(
            VethLink::runInNamespace(veth_->nearNamespace(), [&] { sample = source_.sample(); }));
        return sample;
    }
    std::optional<std::vector<quibbet::InterfaceEntry>> entriesInside() {
        std::optional<std::vector<quibbet::InterfaceEntry>> entries;
        EXPECT_TRUE(VethLink::runInNamespace(veth_->nearNamespace(),
                                             [&] { entries = source_.interfaceEntries(); }));
        return entries;
    }

    // One source serves the whole test, so the events between two samples reach the same listener.
    quibbet::NetlinkInterfaceSource source_;
};

TEST_F(NetlinkSourceOnKernel, givesTheEventsWithEachLinksCountersAddressAndKindAndItsNamespace) {
    const std::string& ns = veth_->nearNamespace();
    // This first sample comes before any change, so that the changes made below fall between two
    // samples and show up as events in the second.
    ASSERT_TRUE(sampleInside());
    ASSERT_TRUE(VethLink::sendFrames(ns, "pdp_ip0", 12, 1000));
    // The link is taken down first, as Linux can refuse to rename one that is up.
    ASSERT_TRUE(VethLink::ip(ns, {"link", "set", "pdp_ip0", "down"}));
    ASSERT_TRUE(VethLink::ip(ns, {"link", "set", "pdp_ip0", "address", "02:51:42:00:00:07"}));
    ASSERT_TRUE(VethLink::ip(ns, {"link", "set", "pdp_ip0", "name", "eth8"}));
    // A look at the list alone in between leaves the events to the sample.
    const auto entries = entriesInside();
    ASSERT_TRUE(entries && entryNamed(*entries, "eth8"));

    const auto sample = sampleInside();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->namespaceId, VethLink::namespaceInode(ns));
    EXPECT_FALSE(sample->eventsLost);
    // Only the rename and what follows it carry the name eth8, so the last such event holds the
    // link's final state, including the address set before it.
    const InterfaceEvent* rename = lastEvent(sample->events, InterfaceEvent::Kind::changed, "eth8");
    ASSERT_TRUE(rename);
    const InterfaceEvent& renamed = *rename;
    EXPECT_TRUE(renamed.link.isLinkLevel);
    // 12 frames of 1000 bytes make 12,000, sent while the link was still called pdp_ip0. The next
    // check compares this with the kernel's own counter under the new name.
    EXPECT_EQ(renamed.link.sentBytes, 12u * 1000u);
    EXPECT_EQ(renamed.link.sentBytes, VethLink::kernelCounter(ns, "eth8", "tx_bytes"));
    EXPECT_EQ(renamed.link.address.text(), "02:51:42:00:00:07");
    EXPECT_EQ(renamed.link.kind, "veth");
    // The other end of the veth pair lives in the far namespace, so the link's lower side cannot
    // be found in this one.
    EXPECT_TRUE(renamed.link.lowerIsElsewhere);
    const auto* present = entryNamed(sample->links, "eth8");
    ASSERT_TRUE(present);
    // A rename keeps the interface index, which ties the event to the entry in the list.
    EXPECT_EQ(present->ifindex, renamed.link.ifindex);
    EXPECT_EQ(present->kind, "veth");
}

TEST_F(NetlinkSourceOnKernel, aLinkMovedAwayIsARemovalThatSaysSo) {
    ASSERT_TRUE(sampleInside());
    // To the namespace it leaves, a moved link looks removed. The event must say that it moved, so
    // that it is not taken for a deleted link.
    ASSERT_TRUE(VethLink::ip(veth_->nearNamespace(),
                             {"link", "set", "pdp_ip0", "netns", veth_->farNamespace()}));
    const auto sample = sampleInside();
    ASSERT_TRUE(sample);
    const InterfaceEvent* removal =
        lastEvent(sample->events, InterfaceEvent::Kind::removed, "pdp_ip0");
    ASSERT_TRUE(removal);
    EXPECT_TRUE(removal->movedAway);
    EXPECT_GT(removal->link.ifindex, 0);
    EXPECT_FALSE(entryNamed(sample->links, "pdp_ip0"));
}

}  // namespace
