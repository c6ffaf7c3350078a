#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/InterfaceSource.h"

namespace quibbet {

// Which links carry cellular traffic. A link counts when
//   - its name is one that phones and Linux modem drivers give their links
//     ("pdp_ip…" as on the phone, "wwan…", "rmnet…", and systemd's
//     predictable "wwp…" and "wwx…"), case-sensitive;
//   - the kernel says it is a WWAN device (DEVTYPE=wwan);
//   - ModemManager names it as a connected bearer's interface (a phone
//     tethering as "usb0" or "enx…"; for a bearer over PPP it names the
//     serial port, so a pppd link "ppp0" counts through the user's patterns);
//   - or it matches one of the user's shell-style patterns
//     ("CountedInterfaces", comma-separated).
class CellularLinks {
  public:
    CellularLinks() = default;
    CellularLinks(std::vector<std::string> userPatterns, std::vector<std::string> modemLinks)
        : userPatterns_(std::move(userPatterns)), modemLinks_(std::move(modemLinks)) {}

    bool isCellular(const InterfaceEntry& link) const;
    // By name alone: the built-in names and the user's patterns.
    bool isCellularName(std::string_view name) const;

    // The patterns of a "CountedInterfaces" text: split at commas, spaces
    // around each dropped, empty ones left out.
    static std::vector<std::string> parsePatterns(std::string_view text);

    const std::vector<std::string>& userPatterns() const { return userPatterns_; }
    const std::vector<std::string>& modemLinks() const { return modemLinks_; }
    bool operator==(const CellularLinks&) const = default;

  private:
    std::vector<std::string> userPatterns_;
    std::vector<std::string> modemLinks_;
};

}  // namespace quibbet
