#pragma once

#include "dbus/Message.h"

namespace telephony {

// The signal quality (0…100) of the first modem in ModemManager's answer
// to GetManagedObjects (a{oa{sa{sv}}}), the modems taken in the order
// ModemManager numbers them; -1 for none, or for an answer of another
// shape. Every length and type in the answer is checked: it comes from
// another process.
int firstModemQuality(const platform::dbus::ReceivedMessage& reply);

}  // namespace telephony
