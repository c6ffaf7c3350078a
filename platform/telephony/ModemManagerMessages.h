#pragma once

#include <optional>
#include <string>

#include "ModemState.h"
#include "dbus/Message.h"

// ModemManager's answers and signals, read into the cache. Everything here
// comes from other processes: every length, type and value is checked, and
// a message that breaks a rule changes nothing.

namespace telephony {

inline constexpr const char* kModemManagerName = "org.freedesktop.ModemManager1";
inline constexpr const char* kModemManagerPath = "/org/freedesktop/ModemManager1";

// Reads GetManagedObjects' answer (a{oa{sa{sv}}}) into `state`, which
// should be empty; false for an answer of another shape.
bool readManagedObjects(const platform::dbus::ReceivedMessage& reply, ModemState& state);

// Applies Properties.GetAll's answer (a{sv}) for the `kind` interface of
// `path`; false for an answer of another shape.
bool readAllProperties(const platform::dbus::ReceivedMessage& reply,
                       const std::string& path,
                       ModemInterface kind,
                       ModemState& state);

enum class SignalEffect {
    none,       // not from ModemManager's connection, or about nothing kept
    applied,    // the state follows it
    readAgain,  // it says a kept value changed without giving it, or it
                // broke the rules: only reading every object again tells
};

// Applies a signal (PropertiesChanged, InterfacesAdded, InterfacesRemoved)
// that `state.owner()` sent.
SignalEffect applyModemManagerSignal(const platform::dbus::ReceivedMessage& signal,
                                     ModemState& state);

// For the bus's own NameOwnerChanged about ModemManager's name: the name's
// new owner, empty when ModemManager left the bus. Nothing for any other
// message.
std::optional<std::string> modemManagerOwnerChange(const platform::dbus::ReceivedMessage& signal);

}  // namespace telephony
