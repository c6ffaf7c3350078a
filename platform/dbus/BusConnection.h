#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbus/BusAddress.h"
#include "dbus/Deadline.h"
#include "dbus/Message.h"
#include "foundation/UniqueFd.h"

namespace platform::dbus {

// How an exchange with a bus ended.
enum class CallStatus {
    replied,      // the method's return value came
    errorReply,   // an error came back (no such service, say): the bus works
    unreachable,  // no bus at the address, or it refused the connection
    timedOut,     // the deadline passed first
    broken,       // the peer hung up or sent what is no D-Bus
    skipped,      // not tried (see BusClient's back-off)
};

inline bool answered(CallStatus status) {
    return status == CallStatus::replied || status == CallStatus::errorReply;
}

// One connection to a message bus over a Unix socket, authenticated
// (SASL EXTERNAL) and registered (Hello). Nothing in it blocks: the socket
// is non-blocking and every wait is a poll() bounded by the caller's
// deadline, and each pass of a loop either waits so or moves bytes, so a
// bus that never accepts, never speaks or speaks garbage costs at most the
// deadline. Any failure leaves the connection unusable (close and reopen).
class BusConnection {
  public:
    // Connects, authenticates and says Hello within `deadline`; on failure
    // `why` says what happened and the result is empty.
    static std::optional<BusConnection> open(const BusAddress& address,
                                             const Deadline& deadline,
                                             CallStatus& why);

    // Sends the call and waits for its answer, passing over every other
    // message (signals, stale replies).
    CallStatus call(const MethodCall& call, const Deadline& deadline, ReceivedMessage& reply);

    // Sends the call without waiting for its answer; `serial` is the one
    // the answer will name. `replied` once the whole call is written.
    CallStatus send(const MethodCall& call, const Deadline& deadline, std::uint32_t& serial);

    // The next whole message from the bus, whatever it is: `replied` with
    // it in `message`, `timedOut` when none came complete before the
    // deadline (what came so far is kept for the next call, so a deadline
    // that has passed already reads without waiting), else the connection
    // is unusable.
    CallStatus receive(const Deadline& deadline, ReceivedMessage& message) {
        return readMessage(deadline, message);
    }

    BusConnection(BusConnection&&) = default;
    BusConnection& operator=(BusConnection&&) = default;

  private:
    explicit BusConnection(UniqueFd fd) : fd_(std::move(fd)) {}

    CallStatus authenticate(const Deadline& deadline);
    CallStatus writeAll(std::span<const std::uint8_t> bytes, const Deadline& deadline);
    CallStatus readLine(const Deadline& deadline, std::string& line);
    CallStatus readMessage(const Deadline& deadline, ReceivedMessage& message);
    CallStatus receiveSome(const Deadline& deadline);
    CallStatus waitUntilReply(std::uint32_t serial,
                              const Deadline& deadline,
                              ReceivedMessage& reply);

    UniqueFd fd_;
    std::uint32_t nextSerial_ = 1;
    std::vector<std::uint8_t> input_;
};

}  // namespace platform::dbus
