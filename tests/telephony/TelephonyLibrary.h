#pragma once

#include <optional>
#include <vector>

#include "TestDeviceRoot.h"
#include "foundation/NativeLibrary.h"
#include "telephony/CoreTelephony.h"

namespace telephony_testing {

// A copy of the build's telephony library in a test's device root, loaded
// as its callers load it: a copy of its own, so that its one bus
// connection and what it learnt are the test's alone.
class TelephonyLibrary {
  public:
    explicit TelephonyLibrary(const testing_support::TestDeviceRoot& root);

    bool isLoaded() const { return signalStrength_ && modemLinks_; }

    int signalStrength() { return signalStrength_(); }
    // CTGetModemLinks with room for `capacity`; nothing when it answered -1.
    std::optional<std::vector<CTModemLink>> links(unsigned flags = 0, int capacity = 16);
    // The raw entry point.
    int links(CTModemLink* entries, int capacity, unsigned flags) {
        return modemLinks_(entries, capacity, flags);
    }

  private:
    platform::NativeLibrary library_;
    telephony::CTGetSignalStrengthFunction* signalStrength_ = nullptr;
    telephony::CTGetModemLinksFunction* modemLinks_ = nullptr;
};

}  // namespace telephony_testing
