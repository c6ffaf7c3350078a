/*
 * Parses the answer into a temporary ModemState and asks that for the first known quality.
 */
#include "ModemManagerReply.h"

#include "ModemManagerMessages.h"
#include "ModemState.h"

namespace telephony {

int firstModemQuality(const platform::dbus::ReceivedMessage& reply) {
    ModemState state;
    if (!readManagedObjects(reply, state))
        return -1;
    return state.firstModemQuality();
}

}  // namespace telephony
