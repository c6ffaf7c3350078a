#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CoreTelephony.h"
#include "ModemState.h"

namespace telephony {

// As many links as the cache's bounds allow, held without allocating.
struct ModemLinkList {
    static constexpr std::size_t kMaxLinks =
        kMaxModems * (kMaxBearersPerModem + kMaxNetPortsPerModem);
    std::array<CTModemLink, kMaxLinks> entries{};
    std::size_t count = 0;
};

// The network interfaces that `state` ties to modems, one entry each, in
// the order of the modems' numbers: a modem's bearers' interfaces first,
// then its net ports. An interface that two modems name is listed once,
// with the first. SIM keys are made with `machineKey` (see simKey).
void listModemLinks(const ModemState& state,
                    const std::vector<std::uint8_t>& machineKey,
                    ModemLinkList& links);

// ModemManager's number of the modem at `path` (".../Modem/N"); -1 when
// the path ends in no number.
std::int32_t modemNumber(std::string_view path);

}  // namespace telephony
