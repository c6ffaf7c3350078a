/*
 * Runs LinkList against real kernel links in network namespaces, with a veth pair between a near
 * and a far one. A LinkList asks the namespace of the thread that calls it, so dumps go through a
 * thread that has entered the namespace first. The tests then compare names, indexes and byte
 * counters with what if_nametoindex and the kernel's counters say. The list's own tallies of
 * opened sockets and whole dumps show when it may reuse what it knows and when it must ask for the
 * links again. A last test checks the boot id.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "NetworkNamespace.h"
#include "VethFixture.h"
#include "network/BootId.h"
#include "network/LinkList.h"

namespace {

using testing_support::VethLink;

// RFC 2863 states as <linux/if.h> numbers them (that header clashes with
// <net/if.h>, which names the links).
constexpr std::uint8_t kOperDown = 2;
constexpr std::uint8_t kOperUp = 6;

// The pointer leads into the given vector, so it holds only while that vector lives and is
// unchanged; null means no link of that name.
const platform::LinkInfo* find(const std::vector<platform::LinkInfo>& links, const char* name) {
    const auto found = std::find_if(links.begin(), links.end(),
                                    [&](const auto& link) { return link.name == name; });
    return found == links.end() ? nullptr : &*found;
}

class LinkListOnKernel : public testing_support::VethFixture {
  protected:
    // One dump from a thread inside the near namespace.
    std::vector<platform::LinkInfo> dumpInside(platform::LinkList& list) {
        // Stays unset if the thread never got to run the lambda; the caller then sees a failed
        // expectation and an empty list instead of a crash.
        std::optional<std::vector<platform::LinkInfo>> links;
        EXPECT_TRUE(VethLink::runInNamespace(veth_->nearNamespace(), [&] { links = list.dump(); }));
        EXPECT_TRUE(links.has_value());
        return links.value_or(std::vector<platform::LinkInfo>{});
    }
    int indexInside(const char* name) {
        // An index means something only within its namespace, so the lookup runs there too. 0
        // means no such link, as no real link has that index.
        int index = 0;
        VethLink::runInNamespace(veth_->nearNamespace(),
                                 [&] { index = static_cast<int>(::if_nametoindex(name)); });
        return index;
    }
};

TEST_F(LinkListOnKernel, givesEachLinkOfTheNamespaceWithTheKernelsOwnCounters) {
    ASSERT_TRUE(VethLink::sendFrames(veth_->farNamespace(), veth_->farInterface(), 300, 1000));
    ASSERT_TRUE(VethLink::sendFrames(veth_->nearNamespace(), veth_->nearInterface(), 41, 777));
    platform::LinkList list;
    const auto links = dumpInside(list);

    ASSERT_EQ(links.size(), 2u) << "lo and pdp_ip0, nothing of the test's own namespace";
    const auto* lo = find(links, "lo");
    const auto* cellular = find(links, "pdp_ip0");
    ASSERT_TRUE(lo && cellular);
    EXPECT_EQ(cellular->ifindex, indexInside("pdp_ip0"));
    // What the far end sends arrives here: 300 frames of 1000 bytes make 300,000 received, and the
    // near end's own 41 of 777 make 31,857 sent.
    EXPECT_EQ(cellular->rxBytes, 300u * 1000u);
    EXPECT_EQ(cellular->txBytes, 41u * 777u);
    EXPECT_EQ(cellular->rxBytes,
              VethLink::kernelCounter(veth_->nearNamespace(), "pdp_ip0", "rx_bytes"));
    EXPECT_EQ(cellular->txBytes,
              VethLink::kernelCounter(veth_->nearNamespace(), "pdp_ip0", "tx_bytes"));
    EXPECT_TRUE(cellular->lowerIsElsewhere) << "its veth peer lives in the far namespace";
    EXPECT_EQ(cellular->masterIfindex, 0);
    EXPECT_EQ(cellular->operState, kOperUp);
}

TEST_F(LinkListOnKernel, tellsWhatALinkIsStackedOnAndWhatItIsEnslavedTo) {
    const std::string& ns = veth_->nearNamespace();
    ASSERT_TRUE(VethLink::ip(
        ns, {"link", "add", "link", "pdp_ip0", "name", "rmnet_data0", "type", "macvlan"}));
    ASSERT_TRUE(VethLink::ip(ns, {"link", "add", "wwan_br", "type", "bridge"}));
    // Both links have to exist before one can be enslaved to the other.
    ASSERT_TRUE(VethLink::ip(ns, {"link", "set", "rmnet_data0", "master", "wwan_br"}));
    platform::LinkList list;
    const auto links = dumpInside(list);

    const auto* vlan = find(links, "rmnet_data0");
    const auto* bridge = find(links, "wwan_br");
    ASSERT_TRUE(vlan && bridge);
    EXPECT_EQ(vlan->lowerIfindex, indexInside("pdp_ip0"));
    EXPECT_FALSE(vlan->lowerIsElsewhere);
    EXPECT_EQ(vlan->masterIfindex, bridge->ifindex);
    EXPECT_EQ(bridge->lowerIfindex, 0);
    EXPECT_EQ(vlan->operState, kOperDown) << "never set up";
}

TEST_F(LinkListOnKernel, keepsOneSocketAndOpensAnotherWhenTheThreadIsInAnotherNamespace) {
    platform::LinkList list;
    std::optional<std::vector<platform::LinkInfo>> near, far;
    ASSERT_TRUE(VethLink::runInNamespace(veth_->nearNamespace(), [&] {
        for (int i = 0; i < 5; ++i)
            near = list.dump();
    }));
    EXPECT_EQ(list.socketsOpened(), 1);
    // A netlink socket stays with the namespace it was opened in, so the same list needs a second
    // one here.
    ASSERT_TRUE(VethLink::runInNamespace(veth_->farNamespace(), [&] { far = list.dump(); }));
    EXPECT_EQ(list.socketsOpened(), 2);
    ASSERT_TRUE(near && far);
    EXPECT_TRUE(find(*near, "pdp_ip0"));
    EXPECT_FALSE(find(*far, "pdp_ip0")) << "a socket of the old namespace would still show it";
    EXPECT_TRUE(find(*far, veth_->farInterface().c_str()));
}

// Between changes a read asks the kernel for counters only; each kind of
// change shows in full at the very next read, as a whole dump would show it.
struct LinkChange {
    const char* name;
    std::vector<std::vector<std::string>> commands;  // ip arguments, in the near namespace
    std::function<void(const std::vector<platform::LinkInfo>&)> check;
};

class LinkListChanges : public LinkListOnKernel,
                        public ::testing::WithParamInterface<LinkChange> {};

TEST_P(LinkListChanges, showAtTheNextReadAndCountersInBetweenAreTheKernels) {
    const std::string& ns = veth_->nearNamespace();
    // A pair inside the namespace: kernels here need no module for it.
    ASSERT_TRUE(VethLink::ip(ns, {"link", "add", "eth7", "type", "veth", "peer", "name", "eth7p"}));
    platform::LinkList list;
    // The first read is the one whole dump; the rounds below must not add another.
    dumpInside(list);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(VethLink::sendFrames(veth_->farNamespace(), veth_->farInterface(), 10, 500));
        const auto links = dumpInside(list);
        const auto* cellular = find(links, "pdp_ip0");
        ASSERT_TRUE(cellular);
        EXPECT_EQ(cellular->rxBytes, VethLink::kernelCounter(ns, "pdp_ip0", "rx_bytes"))
            << "round " << round;
        // The counter adds up over the rounds: 5,000, then 10,000, then 15,000 bytes.
        EXPECT_EQ(cellular->rxBytes, 10u * 500u * static_cast<unsigned>(round));
    }
    EXPECT_EQ(list.linkDumps(), 1) << "no change, yet the links were dumped again";

    for (const auto& command : GetParam().commands)
        ASSERT_TRUE(VethLink::ip(ns, command));
    // A single read follows all the commands, so a change made of two commands still costs just
    // one more whole dump.
    const auto changed = dumpInside(list);
    GetParam().check(changed);
    EXPECT_EQ(list.linkDumps(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    EachKind, LinkListChanges,
    ::testing::Values(
        LinkChange{"renamed",
                   {{"link", "set", "eth7", "name", "wwan0"}},
                   [](const auto& links) {
                       EXPECT_TRUE(find(links, "wwan0"));
                       EXPECT_FALSE(find(links, "eth7"));
                   }},
        LinkChange{"added",
                   {{"link", "add", "pdp_ip1", "type", "bridge"}},
                   [](const auto& links) { EXPECT_TRUE(find(links, "pdp_ip1")); }},
        LinkChange{"removed",
                   {{"link", "del", "eth7"}},
                   [](const auto& links) {
                       EXPECT_FALSE(find(links, "eth7"));
                       EXPECT_FALSE(find(links, "eth7p")) << "its peer goes with it";
                       EXPECT_EQ(links.size(), 2u);
                   }},
        LinkChange{"removedAndAddedUnderTheSameName",
                   {{"link", "del", "eth7"},
                    {"link", "add", "eth7", "type", "veth", "peer", "name", "eth7p"}},
                   [](const auto& links) {
                       // ASSERT leaves only this lambda, which is enough to keep the next line
                       // from using a null pointer; the test goes on to count the dumps.
                       ASSERT_TRUE(find(links, "eth7"));
                       EXPECT_EQ(find(links, "eth7")->rxBytes, 0u);
                   }},
        LinkChange{"setDown",
                   {{"link", "set", "pdp_ip0", "down"}},
                   [](const auto& links) {
                       ASSERT_TRUE(find(links, "pdp_ip0"));
                       EXPECT_EQ(find(links, "pdp_ip0")->operState, kOperDown);
                   }},
        LinkChange{"enslaved",
                   {{"link", "add", "wwan_br", "type", "bridge"},
                    {"link", "set", "eth7", "master", "wwan_br"}},
                   [](const auto& links) {
                       ASSERT_TRUE(find(links, "eth7") && find(links, "wwan_br"));
                       // The bridge's index is the kernel's choice, so it is taken from the same
                       // read.
                       EXPECT_EQ(find(links, "eth7")->masterIfindex, find(links, "wwan_br")->ifindex);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// More changes than the kernel queues announcements for: the lost ones
// still lead to a whole dump.
TEST_F(LinkListOnKernel, aStormOfChangesThatOverflowsTheAnnouncementsStillShowsEveryLink) {
    const std::string& ns = veth_->nearNamespace();
    platform::LinkList list;
    dumpInside(list);
    // The process id keeps test runs at the same time from writing to the same file.
    const auto batch = std::filesystem::temp_directory_path() /
                       ("quibbet-links-" + std::to_string(::getpid()) + ".batch");
    {
        // The block closes the stream, so the whole batch is in the file before ip reads it.
        std::ofstream commands(batch);
        // Changes of one link's MTU flood the queue as well as new links
        // would, without leaving hundreds of links whose removal at the
        // end would hold the kernel's link lock for seconds.
        for (int i = 0; i < 3; ++i)
            commands << "link add storm" << i << " type bridge\n";
        // The MTU goes from 20000 to 20999 three times over, so each command differs from the one
        // before, even at 20999 to 20000, and is a real change to announce.
        for (int i = 0; i < 3000; ++i)
            commands << "link set lo mtu " << 20000 + i % 1000 << "\n";
        commands << "link add wwan9 type bridge\n";
    }
    const bool ran = VethLink::ip(ns, {"-batch", batch.string()});
    // Comes before the assertion, so a failed batch leaves no file behind.
    std::filesystem::remove(batch);
    ASSERT_TRUE(ran);
    const auto links = dumpInside(list);
    EXPECT_TRUE(find(links, "wwan9"));
    EXPECT_TRUE(find(links, "storm2"));
    EXPECT_EQ(links.size(), 6u) << "lo, pdp_ip0, the storm's 3 and wwan9";
    // One dump at the start and one after the storm, however many announcements were lost.
    EXPECT_EQ(list.linkDumps(), 2);
}

TEST(BootId, isTheKernelsAndStaysTheSameWithinABoot) {
    const std::string id = platform::kernelBootId();
    // A UUID as text: 32 hex digits and 4 hyphens.
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(platform::kernelBootId(), id);
}

}  // namespace
