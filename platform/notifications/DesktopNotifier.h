#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dbus/BusClient.h"
#include "dbus/BusConnection.h"
#include "foundation/MonotonicClock.h"
#include "notifications/Notifier.h"

namespace platform::notifications {

// Posts desktop notifications through org.freedesktop.Notifications on the
// user's session bus, without waiting for the answers. Connecting (with
// its Hello) and handing a notification to the bus are bounded by one
// budget; the answer is read by later polls, which never wait, until the
// reply timeout D-Bus gives a call by default. The connection is made on
// the first post and kept; on it the notifier watches for a notification
// service taking its name, so that a notice that found none can be sent
// again as soon as one is there.
class DesktopNotifier final : public Notifier {
  public:
    // Who sends: the name, the icon (a themed icon's name) and the desktop
    // entry (its file name without ".desktop") the desktop shows and
    // groups the notifications by.
    struct Sender {
        std::string appName;
        std::string iconName;
        std::string desktopEntry;
    };

    static constexpr std::chrono::milliseconds kSendBudget{200};
    // D-Bus's usual timeout for a method call's reply.
    static constexpr std::chrono::milliseconds kReplyTimeout{25000};

    explicit DesktopNotifier(
        Sender sender,
        dbus::BusClient::AddressSource bus = dbus::sessionBusAddress,
        std::shared_ptr<const MonotonicClock> clock = std::make_shared<SystemMonotonicClock>(),
        std::chrono::milliseconds replyTimeout = kReplyTimeout);

    PostOutcome post(const Notification& notification) override;
    PostOutcome poll() override;
    bool takeServiceAppeared() override;

    bool connected() const { return connection_.has_value(); }

  private:
    // Opens the connection and asks the bus to tell of the service's name;
    // `replied` when it is open.
    dbus::CallStatus connect(const dbus::Deadline& deadline);
    dbus::CallStatus send(const Notification& notification, const dbus::Deadline& deadline);
    // Takes one message that came: the answer in flight ends the flight
    // into `outcome`; a signal may tell of the service.
    void take(const dbus::ReceivedMessage& message, PostOutcome& outcome);

    Sender sender_;
    dbus::BusClient::AddressSource address_;
    std::shared_ptr<const MonotonicClock> clock_;
    std::chrono::milliseconds replyTimeout_;
    std::optional<dbus::BusConnection> connection_;
    std::optional<std::uint32_t> inFlightSerial_;
    std::int64_t sentAtUs_ = 0;
    bool serviceAppeared_ = false;
};

// What a failed exchange with the bus did, in words for a log.
const char* describeCallStatus(dbus::CallStatus status);

}  // namespace platform::notifications
