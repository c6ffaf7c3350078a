/*
 * Builds D-Bus calls, sends them over one kept connection and sorts what comes back. post()
 * connects if need be, sends, and leaves the call's serial in inFlightSerial_; poll() drains the
 * connection and hands each message to take(), which ends the flight with an outcome or notes that
 * the service appeared. A failed send or receive drops the connection, and only a post() opens
 * another. Nothing here locks the state these calls share, so they have to be made one at a time.
 */
#include "notifications/DesktopNotifier.h"

#include <string_view>

#include "dbus/MessageReader.h"
#include "dbus/MessageWriter.h"

namespace platform::notifications {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
// The messages one poll takes at most: a peer that floods the connection
// costs a bounded time per tick, the rest waits for the next poll.
constexpr int kMessagesPerPoll = 64;

// Addresses the bus itself, not a service on it. `signature` must describe exactly what `body`
// holds, since the receiver decodes the one by the other.
dbus::MethodCall busCall(const char* member,
                         std::string signature,
                         std::vector<std::uint8_t> body) {
    dbus::MethodCall call;
    call.destination = "org.freedesktop.DBus";
    call.path = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.member = member;
    call.signature = std::move(signature);
    call.body = std::move(body);
    return call;
}

// The bus announces owner changes for every name on it; arg0 narrows the match to one, so that
// other programs coming and going don't use up a poll's message allowance.
dbus::MethodCall watchForTheService() {
    dbus::MessageWriter rule;
    rule.writeString(std::string("type='signal',sender='org.freedesktop.DBus',"
                                 "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                 "arg0='") +
                     kService + "'");
    return busCall("AddMatch", "s", rule.take());
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
// expire_timeout) -> id
dbus::MethodCall notifyCall(const DesktopNotifier::Sender& sender,
                            const Notification& notification) {
    // The writes follow the order of the signature set below; a field added or moved here needs
    // the same change there.
    dbus::MessageWriter arguments;
    arguments.writeString(sender.appName);
    arguments.writeUint32(notification.replacesId);
    arguments.writeString(sender.iconName);
    arguments.writeString(notification.summary);
    arguments.writeString(notification.body);
    // No actions, but the empty array must still be written, as its length is part of the body.
    // Its string elements align to 4 bytes.
    arguments.endArray(arguments.beginArray(4));
    const auto hints = arguments.beginArray(8);
    // Each dictionary entry starts on an 8-byte boundary and holds a key, then a variant: the
    // value's signature followed by the value.
    arguments.align(8);
    arguments.writeString("urgency");
    arguments.writeSignature("y");
    // The enum's numbers go on the wire as they are, so renumbering Urgency would change what the
    // service sees.
    arguments.writeByte(static_cast<std::uint8_t>(notification.urgency));
    // The entry above takes 12 bytes of key (4 length, 7 letters, 1 NUL), 3 of signature and 1 of
    // value: 16, so no padding is added here. Another key or value type would need it.
    arguments.align(8);
    arguments.writeString("desktop-entry");
    arguments.writeSignature("s");
    arguments.writeString(sender.desktopEntry);
    arguments.endArray(hints);
    arguments.writeInt32(-1);  // the server's own display time

    dbus::MethodCall call;
    call.destination = kService;
    call.path = "/org/freedesktop/Notifications";
    call.interface = kService;
    call.member = "Notify";
    call.signature = "susssasa{sv}i";
    call.body = arguments.take();
    // Desktops start their notification service on demand.
    call.noAutoStart = false;
    return call;
}

// The id stays 0, which as a replacesId stands for a new notification.
PostOutcome failure(PostOutcome::Kind kind, std::string why) {
    return PostOutcome{kind, 0, std::move(why)};
}

// The answer to Notify: the notification's id, or why there is none.
PostOutcome answerOf(const dbus::ReceivedMessage& reply) {
    if (reply.type == dbus::MessageType::error) {
        // Both names mean that nobody owns the service's name, so trying again makes sense once it
        // appears. Other errors count as a refusal.
        const bool nobody = reply.errorName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                            reply.errorName == "org.freedesktop.DBus.Error.NameHasNoOwner";
        return failure(nobody ? PostOutcome::Kind::noService : PostOutcome::Kind::refused,
                       reply.errorName);
    }
    std::uint32_t id = 0;
    // Each D-Bus sender writes in its own byte order, so the order comes from the message.
    dbus::MessageReader reader(reply.body, reply.bigEndian);
    if (reply.signature != "u" || !reader.readUint32(id))
        return failure(PostOutcome::Kind::refused, "an answer that is no notification id");
    return PostOutcome{PostOutcome::Kind::shown, id, {}};
}

// Whether a signal says that the service took its name (NameOwnerChanged
// with a new owner).
bool tellsOfTheService(const dbus::ReceivedMessage& message) {
    if (message.type != dbus::MessageType::signal || message.member != "NameOwnerChanged" ||
        message.interface != "org.freedesktop.DBus" || message.signature != "sss")
        return false;
    dbus::MessageReader reader(message.body, message.bigEndian);
    std::string_view name, oldOwner, newOwner;
    // The single reads go unchecked because ok() is asked once after all three. The old owner is
    // read only to get to the new one.
    reader.readString(name);
    reader.readString(oldOwner);
    reader.readString(newOwner);
    // An empty new owner means that the name was given up. A handover from one owner to another
    // counts as an appearance too.
    return reader.ok() && name == kService && !newOwner.empty();
}

}  // namespace

const char* describeCallStatus(dbus::CallStatus status) {
    // Without a default case the compiler can warn when a status is added; the return at the end
    // covers values outside the enum.
    switch (status) {
        case dbus::CallStatus::replied:
            return "answered";
        case dbus::CallStatus::errorReply:
            return "answered with an error";
        case dbus::CallStatus::unreachable:
            return "no session bus could be reached";
        case dbus::CallStatus::timedOut:
            return "the session bus did not answer in time";
        case dbus::CallStatus::broken:
            return "the session bus hung up";
        case dbus::CallStatus::skipped:
            return "not tried";
    }
    return "unknown";
}

DesktopNotifier::DesktopNotifier(Sender sender,
                                 dbus::BusClient::AddressSource bus,
                                 std::shared_ptr<const MonotonicClock> clock,
                                 std::chrono::milliseconds replyTimeout)
    : sender_(std::move(sender)),
      address_(std::move(bus)),
      clock_(std::move(clock)),
      replyTimeout_(replyTimeout) {}

dbus::CallStatus DesktopNotifier::connect(const dbus::Deadline& deadline) {
    const auto address = address_();
    if (!address)
        return dbus::CallStatus::unreachable;
    dbus::CallStatus why = dbus::CallStatus::unreachable;
    connection_ = dbus::BusConnection::open(*address, deadline, why);
    if (!connection_)
        return why;
    // Its answer is passed over by the polls, like any other message.
    std::uint32_t serial = 0;
    // The watch goes out before any Notify on this connection, and the bus handles a connection's
    // messages in order, so a service starting in response is seen. For a send, `replied` means
    // that it succeeded, not that an answer came.
    why = connection_->send(watchForTheService(), deadline, serial);
    // A connection whose watch could not be sent is not kept, so a later post() need not ask
    // whether one is in place.
    if (why != dbus::CallStatus::replied)
        connection_.reset();
    return why;
}

dbus::CallStatus DesktopNotifier::send(const Notification& notification,
                                       const dbus::Deadline& deadline) {
    std::uint32_t serial = 0;
    const dbus::CallStatus sent =
        connection_->send(notifyCall(sender_, notification), deadline, serial);
    if (sent != dbus::CallStatus::replied) {
        connection_.reset();
        return sent;
    }
    // Set only after a successful send and cleared before the connection is replaced, so a serial
    // never gets compared with replies on another connection.
    inFlightSerial_ = serial;
    sentAtUs_ = clock_->nowUs();
    return sent;
}

PostOutcome DesktopNotifier::post(const Notification& notification) {
    // The earlier call's answer may still come, but with no serial to match it take() passes it
    // over.
    inFlightSerial_.reset();
    // One deadline spans the first send, the reconnect and the second send: if the kept connection
    // uses up 150 of the 200 ms, the rest has 50.
    const dbus::Deadline deadline(kSendBudget);
    if (connection_) {
        if (send(notification, deadline) == dbus::CallStatus::replied)
            return PostOutcome{PostOutcome::Kind::waiting, 0, {}};
        // A kept connection that broke: the bus may have restarted, so one
        // fresh connection is tried within the same budget.
        if (deadline.passed())
            return failure(PostOutcome::Kind::busLost, "the session bus hung up");
    }
    // Reached with no connection, either because there was none or because send() just dropped it.
    const dbus::CallStatus connected = connect(deadline);
    if (connected != dbus::CallStatus::replied)
        return failure(PostOutcome::Kind::noBus, describeCallStatus(connected));
    const dbus::CallStatus sent = send(notification, deadline);
    if (sent != dbus::CallStatus::replied)
        return failure(PostOutcome::Kind::busLost, describeCallStatus(sent));
    return PostOutcome{PostOutcome::Kind::waiting, 0, {}};
}

void DesktopNotifier::take(const dbus::ReceivedMessage& message, PostOutcome& outcome) {
    const bool answer =
        message.type == dbus::MessageType::methodReturn || message.type == dbus::MessageType::error;
    // The reply to AddMatch is a method return too; its different serial keeps it from being taken
    // for the notification's answer.
    if (answer && inFlightSerial_ && message.replySerial == *inFlightSerial_) {
        inFlightSerial_.reset();
        outcome = answerOf(message);
    } else if (tellsOfTheService(message)) {
        serviceAppeared_ = true;
    }
}

PostOutcome DesktopNotifier::poll() {
    PostOutcome outcome;
    if (!connection_)
        return outcome;
    // A deadline that has passed already: every read takes only what is there.
    const dbus::Deadline now(std::chrono::milliseconds(0));
    for (int taken = 0; taken < kMessagesPerPoll; ++taken) {
        dbus::ReceivedMessage message;
        const dbus::CallStatus status = connection_->receive(now, message);
        // With a deadline already passed, this means that nothing more is waiting, not that the
        // bus failed.
        if (status == dbus::CallStatus::timedOut)
            break;
        if (status != dbus::CallStatus::replied) {
            connection_.reset();
            // An answer taken earlier in this same poll has already cleared the serial, so it is
            // returned rather than lost to the broken connection.
            if (!inFlightSerial_)
                return outcome;
            inFlightSerial_.reset();
            return failure(PostOutcome::Kind::busLost, describeCallStatus(status));
        }
        take(message, outcome);
    }
    // Either nothing was in flight (`idle`) or the loop has just filled in the answer.
    if (!inFlightSerial_)
        return outcome;
    // Milliseconds to microseconds: 25000 becomes 25,000,000. The test comes after the reading, so
    // an answer read in this poll wins over the timeout.
    if (clock_->nowUs() - sentAtUs_ >= replyTimeout_.count() * 1000) {
        // A late answer, if any, is passed over as someone else's.
        inFlightSerial_.reset();
        return failure(PostOutcome::Kind::unanswered, "no answer from the notification service");
    }
    return PostOutcome{PostOutcome::Kind::waiting, 0, {}};
}

bool DesktopNotifier::takeServiceAppeared() {
    // Several appearances between two calls are reported as one.
    const bool appeared = serviceAppeared_;
    serviceAppeared_ = false;
    return appeared;
}

}  // namespace platform::notifications
