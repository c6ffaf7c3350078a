#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telephony {

// What stands for a SIM in the history: the first 48 bits of
// HMAC-SHA256("quibbet-sim:" + ICCID), keyed with `machineKey`, as 12
// lowercase hexadecimal digits. A plain hash would not hide the number:
// ICCIDs share their operator's prefix and end in a check digit, so the
// trillion or so left can be hashed on a graphics card within minutes. Keyed, the figure says
// nothing to whoever reads exported metrics without the machine's key,
// and the same SIM keeps its key on one machine. 48 bits keep two SIMs of
// one household apart with room to spare.
std::string simKey(std::string_view simIdentifier, const std::vector<std::uint8_t>& machineKey);

// The machine's key: the 128-bit ID of /etc/machine-id (or D-Bus's copy in
// /var/lib/dbus), as systemd derives IDs for one application from it.
// Empty when neither holds an ID: the key is then a plain hash.
std::vector<std::uint8_t> machineKey();

// The key as the ID file's text gives it (32 hexadecimal digits and a
// line end); empty for any other text.
std::vector<std::uint8_t> machineKeyFromText(std::string_view text);

}  // namespace telephony
