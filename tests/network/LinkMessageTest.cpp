// The link messages as the kernel frames them, built byte by byte: no
// virtual link this kernel makes has a burnt-in address, and a message cut
// short never comes from a kernel.

#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "network/LinkMessage.h"

namespace {

// One netlink message, attributes appended as the kernel aligns them.
class MessageBuilder {
  public:
    // Makes room for the netlink header and the ifinfomsg, zero-filled by resize. nlmsg_len stays
    // 0 until message() sets it, or until a test sets a length of its own through header().
    MessageBuilder(std::uint16_t type, unsigned char family, int ifindex) {
        bytes_.resize(NLMSG_LENGTH(sizeof(ifinfomsg)));
        ifinfomsg info{};
        info.ifi_family = family;
        info.ifi_index = ifindex;
        std::memcpy(bytes_.data() + NLMSG_HDRLEN, &info, sizeof info);
        header().nlmsg_type = type;
    }
    MessageBuilder& add(std::uint16_t type, const void* payload, std::size_t length) {
        // Each attribute starts on a 4-byte boundary, and its own length leaves the padding out.
        // The text wwan0 takes 6 bytes with its terminator: the attribute says 10 and takes up 12.
        const std::size_t start = NLMSG_ALIGN(bytes_.size());
        bytes_.resize(start + RTA_SPACE(length), 0);
        rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(length)), type};
        std::memcpy(bytes_.data() + start, &attribute, sizeof attribute);
        // An empty payload may come with a null pointer, which memcpy must not get even for zero
        // bytes.
        if (length)
            std::memcpy(bytes_.data() + start + RTA_LENGTH(0), payload, length);
        return *this;
    }
    MessageBuilder& add(std::uint16_t type, const std::string& text) {
        // The terminator is part of the payload, as in the kernel's own string attributes.
        return add(type, text.c_str(), text.size() + 1);
    }
    MessageBuilder& addBytes(std::uint16_t type, std::vector<std::uint8_t> payload) {
        return add(type, payload.data(), payload.size());
    }
    template <typename T>
    MessageBuilder& addValue(std::uint16_t type, const T& value) {
        return add(type, &value, sizeof value);
    }
    // The whole message, its length in its header.
    const nlmsghdr& message() {
        header().nlmsg_len = static_cast<std::uint32_t>(bytes_.size());
        return header();
    }
    // Another add() may move the bytes and leave this reference dangling, so take it after the
    // last one.
    nlmsghdr& header() { return *reinterpret_cast<nlmsghdr*>(bytes_.data()); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// IFLA_LINKINFO holds attributes of its own, so its payload here is a whole IFLA_INFO_KIND
// attribute. For wwan that is 4 bytes of header and 5 of text, padded to 12.
std::vector<std::uint8_t> kindAttribute(const std::string& kind) {
    std::vector<std::uint8_t> payload(RTA_SPACE(kind.size() + 1), 0);
    rtattr attribute{static_cast<unsigned short>(RTA_LENGTH(kind.size() + 1)), IFLA_INFO_KIND};
    std::memcpy(payload.data(), &attribute, sizeof attribute);
    std::memcpy(payload.data() + RTA_LENGTH(0), kind.c_str(), kind.size() + 1);
    return payload;
}

TEST(LinkMessage, givesEachPartOfANewLinkMessage) {
    rtnl_link_stats64 stats{};
    // Above 4,294,967,295, so a counter cut to 32 bits would show.
    stats.rx_bytes = 5'000'000'000ULL;
    stats.tx_bytes = 123;
    MessageBuilder builder(RTM_NEWLINK, AF_UNSPEC, 9);
    builder.add(IFLA_IFNAME, "wwan0")
        .addBytes(IFLA_ADDRESS, {0x02, 0x11, 0x22, 0x33, 0x44, 0x55})
        .addBytes(IFLA_PERM_ADDRESS, {0x00, 0x1e, 0x10, 0x1f, 0x00, 0x01})
        .addBytes(IFLA_LINKINFO, kindAttribute("wwan"))
        .addValue(IFLA_STATS64, stats)
        .addValue(IFLA_LINK, std::uint32_t{4})
        .addValue(IFLA_MASTER, std::uint32_t{6})
        .addValue(IFLA_OPERSTATE, std::uint8_t{IF_OPER_UP});
    const auto parsed = platform::parseLinkMessage(builder.message());
    ASSERT_TRUE(parsed);
    const platform::LinkInfo& link = parsed->link;
    EXPECT_EQ(link.ifindex, 9);
    EXPECT_EQ(link.name, "wwan0");
    EXPECT_EQ(link.address.text(), "02:11:22:33:44:55");
    EXPECT_EQ(link.permanentAddress.text(), "00:1e:10:1f:00:01");
    EXPECT_EQ(link.kind, "wwan");
    EXPECT_EQ(link.rxBytes, 5'000'000'000ULL);
    EXPECT_EQ(link.txBytes, 123u);
    EXPECT_EQ(link.lowerIfindex, 4);
    EXPECT_FALSE(link.lowerIsElsewhere);
    EXPECT_EQ(link.masterIfindex, 6);
    EXPECT_EQ(link.operState, IF_OPER_UP);
    EXPECT_FALSE(parsed->movedAway);
}

TEST(LinkMessage, aLinkWithoutAddressesOrKindHasThemEmpty) {
    MessageBuilder builder(RTM_NEWLINK, AF_UNSPEC, 3);
    builder.add(IFLA_IFNAME, "rmnet_data0");
    const auto parsed = platform::parseLinkMessage(builder.message());
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->link.address.empty());
    EXPECT_TRUE(parsed->link.permanentAddress.empty());
    EXPECT_EQ(parsed->link.kind, "");
    // No operational state in the message reads as unknown, not as down.
    EXPECT_EQ(parsed->link.operState, IF_OPER_UNKNOWN);
}

TEST(LinkMessage, aRemovalThatNamesTheNewNamespaceIsAMoveAway) {
    MessageBuilder moved(RTM_DELLINK, AF_UNSPEC, 3);
    // 0 is a valid namespace id, so it is the attribute's presence that tells a move, not its
    // value.
    moved.add(IFLA_IFNAME, "pdp_ip0").addValue(IFLA_NEW_NETNSID, std::int32_t{0});
    MessageBuilder deleted(RTM_DELLINK, AF_UNSPEC, 3);
    deleted.add(IFLA_IFNAME, "pdp_ip0");
    EXPECT_TRUE(platform::parseLinkMessage(moved.message())->movedAway);
    EXPECT_FALSE(platform::parseLinkMessage(deleted.message())->movedAway);
}

TEST(LinkMessage, olderKernelsThirtyTwoBitCountersAreTakenWhenThereAreNoOthers) {
    rtnl_link_stats stats{};
    stats.rx_bytes = 77;
    stats.tx_bytes = 88;
    MessageBuilder builder(RTM_NEWLINK, AF_UNSPEC, 2);
    // Only IFLA_STATS is there; with no IFLA_STATS64 the 32-bit pair has to serve.
    builder.add(IFLA_IFNAME, "pdp_ip0").addValue(IFLA_STATS, stats);
    const auto parsed = platform::parseLinkMessage(builder.message());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->link.rxBytes, 77u);
    EXPECT_EQ(parsed->link.txBytes, 88u);
}

TEST(LinkMessage, aBridgePortNoticeOrAMessageCutShortIsNoLink) {
    // A bridge sends RTM_DELLINK in the AF_BRIDGE family when a port leaves it. The link itself
    // lives on, so reading this as a removal would lose it.
    MessageBuilder port(RTM_DELLINK, AF_BRIDGE, 3);
    port.add(IFLA_IFNAME, "pdp_ip0");
    EXPECT_FALSE(platform::parseLinkMessage(port.message()));

    MessageBuilder cut(RTM_NEWLINK, AF_UNSPEC, 3);
    nlmsghdr& header = cut.header();
    // One byte short of a full ifinfomsg. The buffer still holds all of it, so only the length in
    // the header tells.
    header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg) - 1);
    EXPECT_FALSE(platform::parseLinkMessage(header));
}

TEST(LinkMessage, anAttributeLongerThanItsMessageIsLeftUnread) {
    MessageBuilder builder(RTM_NEWLINK, AF_UNSPEC, 3);
    builder.add(IFLA_IFNAME, "pdp_ip0");
    nlmsghdr& header = builder.header();
    // The name's attribute claims 12 bytes, 4 of header and 8 of text, but only 6 are left. The
    // link itself is still given, just without its name.
    header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg)) + 6;  // the name's header and two bytes
    const auto parsed = platform::parseLinkMessage(header);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->link.name, "") << "read past the message's end";
}

}  // namespace

namespace {

// A receive buffer of netlink headers with these lengths, each padded to 4.
std::vector<std::uint8_t> bufferOf(const std::vector<std::uint32_t>& lengths) {
    std::vector<std::uint8_t> buffer;
    for (const std::uint32_t length : lengths) {
        const std::size_t start = buffer.size();
        // A length below the header's own size still gets room for a whole header, so the copy
        // below fits.
        buffer.resize(start + NLMSG_ALIGN(std::max<std::uint32_t>(length, sizeof(nlmsghdr))), 0);
        nlmsghdr header{};
        header.nlmsg_len = length;
        std::memcpy(buffer.data() + start, &header, sizeof header);
    }
    return buffer;
}

// bytes is how much of the buffer counts as received and may be less than its size; nextMessage()
// moves offset on and gives null at the end.
std::vector<std::size_t> walk(const std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    std::vector<std::size_t> lengths;
    std::size_t offset = 0;
    while (const nlmsghdr* message = platform::nextMessage(buffer.data(), bytes, offset))
        lengths.push_back(message->nlmsg_len);
    return lengths;
}

TEST(NetlinkMessages, areWalkedToTheEndAndNeverPastWhatTheBufferHolds) {
    // Takes 72 bytes: 20, 32 and 17 padded to 20.
    const auto whole = bufferOf({20, 32, 17});
    EXPECT_EQ(walk(whole, whole.size()), (std::vector<std::size_t>{20, 32, 17}));
    EXPECT_EQ(walk(whole, 20 + 32 + 17), (std::vector<std::size_t>{20, 32, 17}))
        << "a last message without its padding is whole";
    EXPECT_EQ(walk(whole, 20 + 32 + 16), (std::vector<std::size_t>{20, 32}))
        << "one that claims a byte more than is left is not";
    // The second message starts at 20 and claims 4000 bytes where 24 are left, so the walk stops
    // before it.
    EXPECT_EQ(walk(bufferOf({20, 4000}), 24 + 20), (std::vector<std::size_t>{20}));
    EXPECT_EQ(walk(bufferOf({20, 3}), 24 + 16), (std::vector<std::size_t>{20}))
        << "shorter than its own header";
    EXPECT_TRUE(walk(whole, 15).empty());
}

}  // namespace
