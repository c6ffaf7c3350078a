/*
 * Turns the raw bytes of rtnetlink replies into link descriptions and byte counters. A reader
 * walks a received buffer with nextMessage, which checks the length each message claims, then
 * passes the message to the parser for its type. The parsers depend on that check: they test only
 * that the fixed header fits, then walk the attributes within nlmsg_len. No state is kept between
 * calls; the walk's position lives in the caller's offset.
 */
#include "network/LinkMessage.h"

#include <linux/if.h>
#include <linux/if_link.h>
#include <sys/socket.h>

#include <cstddef>
#include <span>
#include <string>

namespace platform {

namespace {

// Stops at the first NUL or at the payload's end, whichever comes first, so text without a
// terminator is never read past its attribute. A 5-byte payload of "eth0" and its NUL gives 4
// characters.
std::string attributeText(const rtattr* attribute) {
    const auto* text = static_cast<const char*>(RTA_DATA(attribute));
    return std::string(text, ::strnlen(text, RTA_PAYLOAD(attribute)));
}

HardwareAddress attributeAddress(const rtattr* attribute) {
    return HardwareAddress(
        std::span(static_cast<const std::uint8_t*>(RTA_DATA(attribute)), RTA_PAYLOAD(attribute)));
}

// An empty payload leaves 0, which LinkInfo takes as no link.
int attributeIndex(const rtattr* attribute) {
    std::uint32_t index = 0;
    copyAttributePayload(attribute, index);
    return static_cast<int>(index);
}

// The byte counters of an rtnl_link_stats64 payload, copied alone: a read
// of counters at every tick needs nothing of the other 20-odd fields.
void takeByteCounters(const rtattr* attribute, std::uint64_t& rxBytes, std::uint64_t& txBytes) {
    constexpr std::size_t rxAt = offsetof(rtnl_link_stats64, rx_bytes);
    constexpr std::size_t txAt = offsetof(rtnl_link_stats64, tx_bytes);
    static_assert(txAt > rxAt);
    // One test covers both counters, since tx_bytes lies after rx_bytes: at offsets 16 and 24 the
    // payload must hold 32 bytes. A shorter one leaves both outputs as they were.
    if (RTA_PAYLOAD(attribute) < txAt + sizeof txBytes)
        return;
    const auto* payload = static_cast<const unsigned char*>(RTA_DATA(attribute));
    // Copied bytewise because netlink aligns attributes to 4 bytes, which is not enough for a
    // direct 64-bit read everywhere.
    std::memcpy(&rxBytes, payload + rxAt, sizeof rxBytes);
    std::memcpy(&txBytes, payload + txAt, sizeof txBytes);
}

// IFLA_INFO_KIND from the nested IFLA_LINKINFO.
std::string linkKind(const rtattr* linkInfo) {
    // Signed, because RTA_NEXT subtracts the padded length and may take it below zero, which
    // RTA_OK then reads as the end.
    auto length = static_cast<int>(RTA_PAYLOAD(linkInfo));
    for (const rtattr* nested = static_cast<const rtattr*>(RTA_DATA(linkInfo));
         RTA_OK(nested, length); nested = RTA_NEXT(nested, length)) {
        if (nested->rta_type == IFLA_INFO_KIND)
            return attributeText(nested);
    }
    return {};
}

}  // namespace

const nlmsghdr* nextMessage(const unsigned char* buffer, std::size_t bytes, std::size_t& offset) {
    // The first test keeps the subtraction from wrapping: a last message of 18 bytes in an 18-byte
    // buffer moves the offset to 20.
    if (offset > bytes || bytes - offset < sizeof(nlmsghdr))
        return nullptr;
    const auto* message = reinterpret_cast<const nlmsghdr*>(buffer + offset);
    // A claimed length of 0 would otherwise leave the offset in place and the caller's loop would
    // never end.
    if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > bytes - offset)
        return nullptr;
    offset += NLMSG_ALIGN(message->nlmsg_len);
    return message;
}

std::optional<LinkMessage> parseLinkMessage(const nlmsghdr& message) {
    if (message.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)))
        return std::nullopt;
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
    if (info->ifi_family != AF_UNSPEC)
        return std::nullopt;
    LinkMessage parsed;
    LinkInfo& link = parsed.link;
    link.ifindex = info->ifi_index;
    link.operState = IF_OPER_UNKNOWN;
    // The two counter attributes may come in either order, so the choice between them waits until
    // the walk is over.
    bool have64 = false;
    rtnl_link_stats stats32{};
    bool have32 = false;
    auto length = static_cast<int>(IFLA_PAYLOAD(&message));
    for (const rtattr* attribute = IFLA_RTA(info); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        switch (attribute->rta_type) {
            case IFLA_IFNAME:
                link.name = attributeText(attribute);
                break;
            case IFLA_STATS64:
                takeByteCounters(attribute, link.rxBytes, link.txBytes);
                have64 = true;
                break;
            case IFLA_STATS:
                copyAttributePayload(attribute, stats32);
                have32 = true;
                break;
            case IFLA_LINK:
                link.lowerIfindex = attributeIndex(attribute);
                break;
            // Its presence alone tells that the lower link is elsewhere; the id it carries is not
            // read.
            case IFLA_LINK_NETNSID:
                link.lowerIsElsewhere = true;
                break;
            case IFLA_MASTER:
                link.masterIfindex = attributeIndex(attribute);
                break;
            case IFLA_OPERSTATE:
                copyAttributePayload(attribute, link.operState);
                break;
            case IFLA_ADDRESS:
                link.address = attributeAddress(attribute);
                break;
            case IFLA_PERM_ADDRESS:
                link.permanentAddress = attributeAddress(attribute);
                break;
            case IFLA_LINKINFO:
                link.kind = linkKind(attribute);
                break;
            case IFLA_NEW_NETNSID:
                parsed.movedAway = message.nlmsg_type == RTM_DELLINK;
                break;
            default:
                break;
        }
    }
    // Kernels before 2.6.35 give only the 32-bit counters.
    if (!have64 && have32) {
        link.rxBytes = stats32.rx_bytes;
        link.txBytes = stats32.tx_bytes;
    }
    return parsed;
}

std::optional<LinkCounters> parseStatsMessage(const nlmsghdr& message) {
    if (message.nlmsg_len < NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg))))
        return std::nullopt;
    const auto* header = static_cast<const if_stats_msg*>(NLMSG_DATA(&message));
    // The length test above keeps this unsigned subtraction from wrapping.
    auto length =
        static_cast<int>(message.nlmsg_len - NLMSG_LENGTH(NLMSG_ALIGN(sizeof(if_stats_msg))));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(
             static_cast<const char*>(NLMSG_DATA(&message)) + NLMSG_ALIGN(sizeof(if_stats_msg)));
         RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type != IFLA_STATS_LINK_64)
            continue;
        LinkCounters counters{static_cast<int>(header->ifindex), 0, 0};
        takeByteCounters(attribute, counters.rxBytes, counters.txBytes);
        return counters;
    }
    // LinkList::readCounters passes over such a message, so its link stays uncounted and a whole
    // dump follows.
    return std::nullopt;
}

}  // namespace platform
