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
    // What a connection that keeps signals holds for its owner at most:
    // beyond it signals are dropped, and the owner told (takeSignals).
    static constexpr std::size_t kMaxKeptSignals = 256;
    static constexpr std::size_t kMaxKeptSignalBytes = 1u << 20;
    // The most one look at the socket reads (takeSignals); more waits for
    // the next look.
    static constexpr std::size_t kMaxLookBytes = 64 * 1024;

    // Connects, authenticates and says Hello within `deadline`; on failure
    // `why` says what happened and the result is empty. A connection that
    // `keepsSignals` holds the signals it meets while waiting for answers
    // until takeSignals; any other passes over them.
    static std::optional<BusConnection> open(const BusAddress& address,
                                             const Deadline& deadline,
                                             CallStatus& why,
                                             bool keepsSignals = false);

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

    // Sends every call at once and waits for all their answers, so that
    // they cost one round trip: `replies[i]` answers `calls[i]`, a method
    // return or an error (its type tells). `replied` once every answer
    // came, whatever each one says.
    CallStatus callAll(std::span<const MethodCall> calls,
                       const Deadline& deadline,
                       std::vector<ReceivedMessage>& replies);

    // The signals that came since the last look, oldest first, and never a
    // wait: those kept while waiting for answers, then whatever the socket
    // holds now, read without blocking (one recv when nothing came; at
    // most kMaxLookBytes). `lost` is set when signals had to be dropped
    // since the last look. `replied` while the connection is sound,
    // `broken` when the peer hung up or sent what is no D-Bus.
    CallStatus takeSignals(std::vector<ReceivedMessage>& signals, bool& lost);

    BusConnection(BusConnection&&) = default;
    BusConnection& operator=(BusConnection&&) = default;

  private:
    enum class Receive { some, none, broken };

    BusConnection(UniqueFd fd, bool keepsSignals)
        : fd_(std::move(fd)), keepsSignals_(keepsSignals) {}

    CallStatus authenticate(const Deadline& deadline);
    CallStatus writeAll(std::span<const std::uint8_t> bytes, const Deadline& deadline);
    CallStatus readLine(const Deadline& deadline, std::string& line);
    CallStatus readMessage(const Deadline& deadline, ReceivedMessage& message);
    CallStatus receiveSome(const Deadline& deadline);
    // One recv without waiting; `received` says how many bytes came.
    Receive receiveNow(std::size_t& received);
    // The next whole message already read, when there is one; `broken` is
    // set for bytes that are no D-Bus message.
    std::optional<ReceivedMessage> takeBuffered(bool& broken);
    // A message met while waiting for an answer: kept when it is a signal
    // and the connection keeps them.
    void keepIfSignal(ReceivedMessage&& message);
    std::uint32_t takeSerial();
    CallStatus waitUntilReply(std::uint32_t serial,
                              const Deadline& deadline,
                              ReceivedMessage& reply);

    UniqueFd fd_;
    bool keepsSignals_ = false;
    std::uint32_t nextSerial_ = 1;
    // Bytes read and not yet taken start at inputStart_: taking a message
    // moves the start instead of the bytes behind it.
    std::vector<std::uint8_t> input_;
    std::size_t inputStart_ = 0;
    std::vector<ReceivedMessage> keptSignals_;
    std::size_t keptSignalBytes_ = 0;
    bool signalsLost_ = false;
};

}  // namespace platform::dbus
