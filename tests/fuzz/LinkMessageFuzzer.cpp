// Whatever arrives on a netlink socket, walked as the link list walks it:
// link messages and counter replies of any length and attributes of any
// size. No input may read out of bounds; what is read fits its bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network/LinkMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // In a buffer of 4-byte words, as a socket's receive buffer is.
    std::vector<std::uint32_t> words((size + 3) / 4);
    if (size)
        std::memcpy(words.data(), data, size);
    const auto* buffer = reinterpret_cast<const unsigned char*>(words.data());
    std::size_t offset = 0;
    while (const nlmsghdr* message = platform::nextMessage(buffer, size, offset)) {
        if (offset > size + 3)
            std::abort();
        if (const auto parsed = platform::parseLinkMessage(*message)) {
            if (parsed->link.name.size() > message->nlmsg_len ||
                parsed->link.kind.size() > message->nlmsg_len ||
                parsed->link.address.bytes().size() > platform::HardwareAddress::kMaxBytes)
                std::abort();
        }
        platform::parseStatsMessage(*message);
    }
    return 0;
}
