#include "notifications/DesktopNotifier.h"

#include "dbus/MessageWriter.h"

namespace platform::notifications {

DesktopNotifier::DesktopNotifier(std::string appName, dbus::BusClient::AddressSource bus)
    : appName_(std::move(appName)), client_(std::move(bus)) {}

dbus::CallStatus DesktopNotifier::notify(const std::string& summary,
                                         const std::string& body,
                                         Urgency urgency) {
    // Notify(app_name, replaces_id, app_icon, summary, body, actions,
    // hints, expire_timeout) -> id
    dbus::MessageWriter arguments;
    arguments.writeString(appName_);
    arguments.writeUint32(0);
    arguments.writeString("");
    arguments.writeString(summary);
    arguments.writeString(body);
    arguments.endArray(arguments.beginArray(4));
    const auto hints = arguments.beginArray(8);
    arguments.align(8);
    arguments.writeString("urgency");
    arguments.writeSignature("y");
    arguments.writeByte(static_cast<std::uint8_t>(urgency));
    arguments.endArray(hints);
    arguments.writeInt32(-1);  // the server's own display time

    dbus::MethodCall call;
    call.destination = "org.freedesktop.Notifications";
    call.path = "/org/freedesktop/Notifications";
    call.interface = "org.freedesktop.Notifications";
    call.member = "Notify";
    call.signature = "susssasa{sv}i";
    call.body = arguments.take();
    // Desktops start their notification service on demand.
    call.noAutoStart = false;
    dbus::ReceivedMessage reply;
    const dbus::CallStatus status = client_.call(call, reply);
    if (status == dbus::CallStatus::replied && reply.signature != "u")
        return dbus::CallStatus::errorReply;
    return status;
}

}  // namespace platform::notifications
