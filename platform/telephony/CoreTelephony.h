#pragma once

// The telephony library's one entry point, as the widget loads it at run
// time from the device's telephony framework: declared here once, so that
// the library and every caller agree on its type.

namespace telephony {

// The signal quality now, a raw figure that the caller sets against the
// strongest one it has seen; 0 when there is no reading.
using CTGetSignalStrengthFunction = int();
inline constexpr const char* kCTGetSignalStrengthSymbol = "CTGetSignalStrength";

// Where the library lies below the device root.
inline constexpr const char* kTelephonyLibraryPath =
    "/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony";

}  // namespace telephony
