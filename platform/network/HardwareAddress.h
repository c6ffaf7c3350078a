#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

// A link-layer address as the kernel gives it (an Ethernet MAC, an
// InfiniBand GUID, a tunnel's local IPv4 address …), kept inline so that
// copying a link's description allocates nothing. Empty when the link has
// none of that kind.
class HardwareAddress {
  public:
    // The kernel's own bound (MAX_ADDR_LEN).
    static constexpr std::size_t kMaxBytes = 32;

    HardwareAddress() = default;
    // Takes `bytes`; a longer address than any link has is taken as none.
    explicit HardwareAddress(std::span<const std::uint8_t> bytes);

    bool empty() const { return length_ == 0; }
    std::span<const std::uint8_t> bytes() const { return {bytes_.data(), length_}; }
    // Lower-case hexadecimal pairs joined by colons ("02:51:42:00:00:01"),
    // as `ip link` prints them; "" when empty.
    std::string text() const;

    friend bool operator==(const HardwareAddress&, const HardwareAddress&) = default;

  private:
    // Unused bytes stay zero, so that equality may compare the whole array.
    std::array<std::uint8_t, kMaxBytes> bytes_{};
    std::uint8_t length_ = 0;
};

}  // namespace platform
