/*
 * Stores a link-layer address inline and formats it as text.
 */
#include "network/HardwareAddress.h"

#include <algorithm>
#include <array>

namespace platform {

HardwareAddress::HardwareAddress(std::span<const std::uint8_t> bytes) {
    // Length stays 0, so an oversized address reads as empty, not cut short.
    if (bytes.size() > kMaxBytes)
        return;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    length_ = static_cast<std::uint8_t>(bytes.size());
}

std::string HardwareAddress::text() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (length_ == 0)
        return {};
    // Written in place, then made a string once: a tick formats every link's.
    std::array<char, kMaxBytes * 3> text;
    std::size_t at = 0;
    for (const std::uint8_t byte : bytes()) {
        text[at++] = kDigits[byte >> 4];
        text[at++] = kDigits[byte & 0x0f];
        text[at++] = ':';
    }
    // Drops the last colon: 6 bytes write 18 characters and give 17. An empty address returned
    // earlier, since at - 1 would wrap.
    return std::string(text.data(), at - 1);
}

}  // namespace platform
