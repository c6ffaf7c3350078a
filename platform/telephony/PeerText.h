#pragma once

#include <string>
#include <string_view>

// Checks for text that ModemManager hands over and the accounting shows or
// matches: each gives the text when it is of its kind, and empty ("none")
// when it is not.

namespace telephony {

// A name the Linux kernel accepts for a network interface: 1 to 15 bytes,
// not "." or "..", without '/', ':' or white space.
bool isInterfaceName(std::string_view name);
std::string interfaceNameOrNone(std::string_view name);

// A SIM's ICCID: 1 to 22 hexadecimal digits (digits in practice; some
// cards pad with F).
std::string simIdentifierOrNone(std::string_view identifier);

// Text to show: valid UTF-8 without control characters, cut at a
// character's boundary to the room a CTModemLink gives it.
std::string displayTextOrNone(std::string_view text);

}  // namespace telephony
