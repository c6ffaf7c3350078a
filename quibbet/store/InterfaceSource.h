#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quibbet {

// One entry of the operating system's interface list. An interface appears
// once per address; only its link-level entry carries the byte counters.
struct InterfaceEntry {
    std::string name;
    bool isLinkLevel = false;
    std::uint32_t receivedBytes = 0;  // wraps at 2^32
    std::uint32_t sentBytes = 0;      // wraps at 2^32
};

// Where the sampler gets the interface list from. Empty when the list could
// not be obtained at all, which is not the same as a list without cellular
// interfaces.
class InterfaceSource {
  public:
    virtual ~InterfaceSource() = default;
    virtual std::optional<std::vector<InterfaceEntry>> interfaceEntries() const = 0;
};

// The kernel's list, through getifaddrs: the AF_PACKET entry of each
// interface carries its struct rtnl_link_stats.
class IfaddrsInterfaceSource final : public InterfaceSource {
  public:
    std::optional<std::vector<InterfaceEntry>> interfaceEntries() const override;
};

}  // namespace quibbet
