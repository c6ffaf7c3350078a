#include "network/HardwareAddress.h"

#include <algorithm>

namespace platform {

HardwareAddress::HardwareAddress(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxBytes)
        return;
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
    length_ = static_cast<std::uint8_t>(bytes.size());
}

std::string HardwareAddress::text() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length_ * 3u);
    for (const std::uint8_t byte : bytes()) {
        if (!text.empty())
            text.push_back(':');
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

}  // namespace platform
