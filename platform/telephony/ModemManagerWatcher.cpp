#include "ModemManagerWatcher.h"

#include <string>
#include <utility>
#include <vector>

#include "ModemManagerMessages.h"
#include "dbus/MessageWriter.h"

namespace telephony {

namespace {

namespace dbus = platform::dbus;

// What the bus is asked to pass on: ModemManager's property changes and
// its objects coming and going, and the bus's word when ModemManager's
// name changes hands.
std::vector<std::string> matchRules() {
    const std::string sender = std::string("sender='") + kModemManagerName + "'";
    return {
        "type='signal'," + sender +
            ",interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
            "path_namespace='" +
            kModemManagerPath + "'",
        "type='signal'," + sender + ",interface='org.freedesktop.DBus.ObjectManager',path='" +
            kModemManagerPath + "'",
        std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='") +
            kModemManagerName + "'",
    };
}

dbus::MethodCall managedObjectsCall() {
    dbus::MethodCall call;
    call.destination = kModemManagerName;
    call.path = kModemManagerPath;
    call.interface = "org.freedesktop.DBus.ObjectManager";
    call.member = "GetManagedObjects";
    // A ModemManager that is not running stays so: the widget starts nothing.
    call.noAutoStart = true;
    return call;
}

dbus::MethodCall allPropertiesCall(const std::string& owner,
                                   const std::string& path,
                                   ModemInterface kind) {
    dbus::MethodCall call;
    // Asked of the connection that named the object, never of a
    // ModemManager started since.
    call.destination = owner;
    call.path = path;
    call.interface = "org.freedesktop.DBus.Properties";
    call.member = "GetAll";
    call.signature = "s";
    dbus::MessageWriter body;
    body.writeString(modemInterfaceName(kind));
    call.body = body.take();
    return call;
}

}  // namespace

ModemManagerWatcher::ModemManagerWatcher(dbus::BusClient::AddressSource address,
                                         std::chrono::milliseconds budget)
    : client_(std::move(address), budget, matchRules()) {}

bool ModemManagerWatcher::update(bool readAgain) {
    takeSignals();
    if (readAgain)
        known_ = false;
    if (known_ && state_.unread().empty())
        return true;
    const dbus::CallStatus status = client_.exchange(
        [this](dbus::BusConnection& connection, const dbus::Deadline& deadline) {
            return exchange(connection, deadline);
        });
    if (!dbus::answered(status))
        known_ = false;
    return known_;
}

void ModemManagerWatcher::takeSignals() {
    std::vector<dbus::ReceivedMessage> signals;
    bool lost = false;
    const dbus::CallStatus status = client_.takeSignals(signals, lost);
    if (status != dbus::CallStatus::replied || lost) {
        known_ = false;
        return;
    }
    for (const dbus::ReceivedMessage& signal : signals) {
        if (!known_)
            return;
        apply(signal);
    }
    state_.forgetUnnamed();
}

void ModemManagerWatcher::apply(const dbus::ReceivedMessage& signal) {
    if (const auto owner = modemManagerOwnerChange(signal)) {
        if (owner->empty()) {
            // ModemManager left: no modem until another one comes.
            state_ = ModemState();
        } else if (*owner != state_.owner()) {
            // Another ModemManager: only reading everything tells what it has.
            known_ = false;
        }
        return;
    }
    if (applyModemManagerSignal(signal, state_) == SignalEffect::readAgain)
        known_ = false;
}

dbus::CallStatus ModemManagerWatcher::exchange(dbus::BusConnection& connection,
                                               const dbus::Deadline& deadline) {
    if (!known_ || readOn_ != client_.connectionNumber()) {
        known_ = false;
        const dbus::CallStatus status = readEverything(connection, deadline);
        if (status != dbus::CallStatus::replied)
            return status;
    }
    const dbus::CallStatus status = readUnread(connection, deadline);
    if (status == dbus::CallStatus::replied) {
        known_ = true;
        readOn_ = client_.connectionNumber();
    }
    return status;
}

dbus::CallStatus ModemManagerWatcher::readEverything(dbus::BusConnection& connection,
                                                     const dbus::Deadline& deadline) {
    static const dbus::MethodCall call = managedObjectsCall();
    dbus::ReceivedMessage reply;
    const dbus::CallStatus status = connection.call(call, deadline, reply);
    ModemState read;
    if (status == dbus::CallStatus::errorReply) {
        // No ModemManager on the bus (the bus says so), or one that is no
        // object manager: no modem, until the signals say otherwise.
        if (reply.sender != "org.freedesktop.DBus")
            read.setOwner(reply.sender);
        state_ = std::move(read);
        return dbus::CallStatus::replied;
    }
    if (status != dbus::CallStatus::replied)
        return status;
    read.setOwner(reply.sender);
    // An answer that breaks the rules counts as no answer: the client
    // drops the connection and backs off as for a peer that speaks garbage.
    if (!readManagedObjects(reply, read))
        return dbus::CallStatus::broken;
    state_ = std::move(read);
    return dbus::CallStatus::replied;
}

dbus::CallStatus ModemManagerWatcher::readUnread(dbus::BusConnection& connection,
                                                 const dbus::Deadline& deadline) {
    const auto unread = state_.unread();
    if (unread.empty())
        return dbus::CallStatus::replied;
    const std::string owner = state_.owner().empty() ? kModemManagerName : state_.owner();
    std::vector<dbus::MethodCall> calls;
    for (const auto& [path, kind] : unread)
        calls.push_back(allPropertiesCall(owner, path, kind));
    std::vector<dbus::ReceivedMessage> replies;
    const dbus::CallStatus status = connection.callAll(calls, deadline, replies);
    if (status != dbus::CallStatus::replied)
        return status;
    for (std::size_t i = 0; i < unread.size(); ++i) {
        const auto& [path, kind] = unread[i];
        // An object gone by now, or one that answers in another shape, is
        // known as empty: asking again would get the same.
        if (replies[i].type != dbus::MessageType::methodReturn ||
            !readAllProperties(replies[i], path, kind, state_))
            state_.markUnreadable(path, kind);
    }
    return dbus::CallStatus::replied;
}

}  // namespace telephony
