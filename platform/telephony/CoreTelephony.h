#pragma once

// The telephony library's entry points, as their callers load them at run
// time from the device's telephony framework: declared here once, so that
// the library and every caller agree on their types. Only C types cross
// the boundary: the library carries its own copy of the C++ runtime.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One network interface that ModemManager ties to a modem: a connected or
// idle bearer's interface, or a net port of the modem. Every text ends in
// NUL; an empty text is "unknown".
typedef struct CTModemLink {
    // ModemManager's number of the modem (".../Modem/N"), -1 when its
    // object path carries none.
    int32_t modemNumber;
    // 1 when a connected bearer of the modem names this interface.
    uint8_t bearerConnected;
    // 1 while the modem's 3GPP registration is a roaming one.
    uint8_t roaming;
    // The kernel's name of the link (at most IFNAMSIZ - 1 bytes). For a
    // bearer that runs PPP, ModemManager names the serial port instead,
    // which matches no network link.
    char interfaceName[16];
    // 12 lowercase hexadecimal digits standing for the SIM in the modem:
    // the first 48 bits of HMAC-SHA256 of the ICCID, keyed with the
    // machine's ID, so that the number cannot be found from it elsewhere.
    // Empty when the SIM (or its ICCID) is unknown.
    char simKey[13];
    // The last 4 digits of the ICCID, for showing.
    char simLastDigits[5];
    // The SIM's operator, UTF-8, cut at a character's boundary.
    char operatorName[64];
} CTModemLink;

#ifdef __cplusplus
}  // extern "C"
#endif

#ifdef __cplusplus

#include <type_traits>

static_assert(std::is_standard_layout_v<CTModemLink> && std::is_trivially_copyable_v<CTModemLink>);
static_assert(sizeof(CTModemLink) == 104, "the layout is shared with every caller");

namespace telephony {

// The signal quality now, a raw figure that the caller sets against the
// strongest one it has seen; 0 when there is no reading.
using CTGetSignalStrengthFunction = int();
inline constexpr const char* kCTGetSignalStrengthSymbol = "CTGetSignalStrength";

// Fills `links` (room for `capacity` entries) with the network interfaces
// ModemManager ties to its modems, in the order of the modems' numbers, one
// entry per interface. Returns how many there are: more than `capacity`
// means that only the first `capacity` were written. Returns -1 when
// ModemManager's state is not known (no bus, no answer, or trying again
// only now and then after failures); 0 when there is no ModemManager or
// it has no modem. Asks nothing of the bus while ModemManager's signals
// tell of no change; with kCTModemLinksReadAgain it reads every object
// afresh (for a caller told that the links changed).
using CTGetModemLinksFunction = int(CTModemLink* links, int capacity, unsigned flags);
inline constexpr const char* kCTGetModemLinksSymbol = "CTGetModemLinks";
inline constexpr unsigned kCTModemLinksReadAgain = 1u << 0;

// Where the library lies below the device root.
inline constexpr const char* kTelephonyLibraryPath =
    "/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony";

}  // namespace telephony

#endif
