/*
 * Speaks the D-Bus wire protocol over one non-blocking Unix socket. open() must run its steps in
 * order: connect, authenticate in text lines, then Hello as the first binary message. Requests go
 * out through writeAll(); incoming bytes collect in input_, where inputStart_ marks how far they
 * are used up, and readLine() and takeBuffered() cut lines and messages from there. Signals met
 * while waiting for a reply are set aside until takeSignals(). After a timeout or break the stream
 * may stand in mid-message, so the connection is not to be used further.
 */
#include "dbus/BusConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace platform::dbus {

namespace {

// The longest line the server may send while authenticating ("OK" and a
// 32-digit guid need 37 bytes).
constexpr std::size_t kMaxAuthLineBytes = 512;
constexpr std::size_t kReceiveChunkBytes = 16 * 1024;

// Waits until the socket is ready for `events` or the deadline passes.
// True when ready (or in error: the next read or write says which).
bool waitFor(int fd, short events, const Deadline& deadline) {
    // A signal handler can interrupt poll; the next round asks the deadline for its timeout again
    // instead of reusing the first.
    for (;;) {
        pollfd ready{fd, events, 0};
        const int count = ::poll(&ready, 1, deadline.pollTimeoutMs());
        if (count > 0)
            return true;
        if (count == 0 || errno != EINTR || deadline.passed())
            return false;
    }
}

UniqueFd connectSocket(const BusAddress& address, const Deadline& deadline, CallStatus& why) {
    why = CallStatus::unreachable;
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    const std::size_t offset = address.abstract ? 1 : 0;
    // Leaves room for an abstract name's leading zero or a path's closing one: with Linux's
    // 108-byte sun_path, a path may have 107 bytes and an abstract name 106.
    if (address.path.size() + offset >= sizeof socketAddress.sun_path)
        return {};
    std::memcpy(socketAddress.sun_path + offset, address.path.data(), address.path.size());
    // An abstract name has no terminator, and a zero counted in would become part of it. With
    // sun_path at offset 2, "/a" gives 2 + 0 + 2 + 1 = 5 and abstract "bus" gives 2 + 1 + 3 = 6.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               address.path.size() + (address.abstract ? 0 : 1));
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return {};
    int result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length);
    while (result != 0 && errno == EINTR)
        result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&socketAddress), length);
    if (result == 0)
        return fd;
    // A listener whose queue is full (one that never accepts) answers
    // EAGAIN at once: such a bus counts as unreachable, never waited for.
    if (errno != EINPROGRESS)
        return {};
    if (!waitFor(fd.get(), POLLOUT, deadline)) {
        why = CallStatus::timedOut;
        return {};
    }
    // Writable says only that the connect has ended; SO_ERROR says whether it succeeded.
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0 || error != 0)
        return {};
    return fd;
}

MethodCall hello() {
    MethodCall call;
    call.destination = "org.freedesktop.DBus";
    call.path = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.member = "Hello";
    call.noAutoStart = false;
    return call;
}

}  // namespace

std::optional<BusConnection> BusConnection::open(const BusAddress& address,
                                                 const Deadline& deadline,
                                                 CallStatus& why,
                                                 bool keepsSignals) {
    UniqueFd fd = connectSocket(address, deadline, why);
    if (!fd)
        return std::nullopt;
    BusConnection connection(std::move(fd), keepsSignals);
    why = connection.authenticate(deadline);
    if (why != CallStatus::replied)
        return std::nullopt;
    ReceivedMessage reply;
    why = connection.call(hello(), deadline, reply);
    if (why != CallStatus::replied) {
        // A bus that refuses Hello is no bus to talk to.
        if (why == CallStatus::errorReply)
            why = CallStatus::unreachable;
        return std::nullopt;
    }
    return connection;
}

// Sends the uid, expects one OK line and ends with BEGIN. The explicit length 15 keeps the leading
// zero byte, which the protocol wants first and at which a plain C string would end.
CallStatus BusConnection::authenticate(const Deadline& deadline) {
    // The credentials go with the socket; the server checks the uid we
    // name (as hex digits of its decimal form) against them.
    std::string request("\0AUTH EXTERNAL ", 15);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(::getuid()));
    // Uid 1000 is the text "1000" and goes out as "31303030".
    for (const char* digit = digits; *digit; ++digit) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*digit));
        request += hex;
    }
    request += "\r\n";
    CallStatus status =
        writeAll({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}, deadline);
    if (status != CallStatus::replied)
        return status;
    std::string line;
    status = readLine(deadline, line);
    if (status != CallStatus::replied)
        return status;
    if (line.rfind("OK ", 0) != 0)
        return line.rfind("REJECTED", 0) == 0 ? CallStatus::unreachable : CallStatus::broken;
    constexpr std::string_view kBegin = "BEGIN\r\n";
    return writeAll({reinterpret_cast<const std::uint8_t*>(kBegin.data()), kBegin.size()},
                    deadline);
}

std::uint32_t BusConnection::takeSerial() {
    const std::uint32_t serial = nextSerial_++;
    // 0 is no valid serial in D-Bus, so 4294967295 is followed by 1.
    if (nextSerial_ == 0)
        nextSerial_ = 1;
    return serial;
}

CallStatus BusConnection::call(const MethodCall& call,
                               const Deadline& deadline,
                               ReceivedMessage& reply) {
    const std::uint32_t serial = takeSerial();
    const std::vector<std::uint8_t> bytes = encodeMethodCall(call, serial);
    const CallStatus sent = writeAll(bytes, deadline);
    if (sent != CallStatus::replied)
        return sent;
    return waitUntilReply(serial, deadline, reply);
}

CallStatus BusConnection::send(const MethodCall& call,
                               const Deadline& deadline,
                               std::uint32_t& serial) {
    serial = takeSerial();
    return writeAll(encodeMethodCall(call, serial), deadline);
}

CallStatus BusConnection::callAll(std::span<const MethodCall> calls,
                                  const Deadline& deadline,
                                  std::vector<ReceivedMessage>& replies) {
    // One slot per call in the order of `calls`, whatever order the answers come in; after a
    // failure some slots may still be empty.
    replies.assign(calls.size(), ReceivedMessage{});
    if (calls.empty())
        return CallStatus::replied;
    // Serials run on from the first one (wrapping past 0 only in theory:
    // a connection sends far fewer than 2^32 messages).
    const std::uint32_t first = nextSerial_;
    // All calls go out as one run of bytes, which saves waiting a round trip for each.
    std::vector<std::uint8_t> bytes;
    for (const MethodCall& call : calls) {
        const auto message = encodeMethodCall(call, takeSerial());
        bytes.insert(bytes.end(), message.begin(), message.end());
    }
    const CallStatus sent = writeAll(bytes, deadline);
    if (sent != CallStatus::replied)
        return sent;
    std::size_t waiting = calls.size();
    std::vector<bool> answered(calls.size(), false);
    while (waiting > 0) {
        ReceivedMessage message;
        const CallStatus status = readMessage(deadline, message);
        if (status != CallStatus::replied)
            return status;
        const bool isAnswer =
            message.type == MessageType::methodReturn || message.type == MessageType::error;
        // The subtraction is unsigned: with first = 5 and three calls, a reply to 6 gives index 1,
        // while a late reply to 4 wraps to 4294967295 and fails the range test. A message without
        // a reply serial gets 0 here, so the next line tests for that itself.
        const std::uint32_t index = message.replySerial ? *message.replySerial - first : 0;
        if (!isAnswer || !message.replySerial || index >= calls.size() || answered[index]) {
            keepIfSignal(std::move(message));
            continue;
        }
        answered[index] = true;
        // An error reply fills its slot like any other, and the whole still returns `replied`;
        // callers look at each type.
        replies[index] = std::move(message);
        --waiting;
    }
    return CallStatus::replied;
}

// Replies to other serials met on the way are dropped, since keepIfSignal() keeps signals only; a
// caller with several calls under way cannot collect those replies here later.
CallStatus BusConnection::waitUntilReply(std::uint32_t serial,
                                         const Deadline& deadline,
                                         ReceivedMessage& reply) {
    for (;;) {
        const CallStatus status = readMessage(deadline, reply);
        if (status != CallStatus::replied)
            return status;
        if ((reply.type == MessageType::methodReturn || reply.type == MessageType::error) &&
            reply.replySerial == serial)
            return reply.type == MessageType::error ? CallStatus::errorReply : CallStatus::replied;
        // Someone else's message: each one read moved the stream on.
        keepIfSignal(std::move(reply));
    }
}

void BusConnection::keepIfSignal(ReceivedMessage&& message) {
    // Anything but a signal ends here, a method call from another peer included: it gets no
    // answer.
    if (!keepsSignals_ || message.type != MessageType::signal)
        return;
    // A signal that brings the bytes exactly to the limit still fits. Only bodies are counted, so
    // the limit on the number also bounds signals with empty bodies.
    if (keptSignals_.size() >= kMaxKeptSignals ||
        keptSignalBytes_ + message.body.size() > kMaxKeptSignalBytes) {
        // The new signal is dropped and the older ones stay; the flag tells the next takeSignals()
        // of the gap.
        signalsLost_ = true;
        return;
    }
    keptSignalBytes_ += message.body.size();
    keptSignals_.push_back(std::move(message));
}

CallStatus BusConnection::takeSignals(std::vector<ReceivedMessage>& signals, bool& lost) {
    signals = std::move(keptSignals_);
    keptSignals_.clear();
    keptSignalBytes_ = 0;
    lost = std::exchange(signalsLost_, false);
    std::size_t read = 0;
    for (;;) {
        bool broken = false;
        // Set-aside signals come first, then those still in input_, then fresh ones, which keeps
        // the order of arrival. Replies met here are dropped.
        while (auto message = takeBuffered(broken))
            if (message->type == MessageType::signal)
                signals.push_back(std::move(*message));
        if (broken)
            return CallStatus::broken;
        // Bounds one look on a busy bus; it can go past the limit by less than one chunk. The test
        // follows the parsing, so whole messages already read are not left behind.
        if (read >= kMaxLookBytes)
            return CallStatus::replied;
        std::size_t got = 0;
        switch (receiveNow(got)) {
            case Receive::some:
                read += got;
                continue;
            case Receive::none:
                return CallStatus::replied;
            case Receive::broken:
                return CallStatus::broken;
        }
    }
}

CallStatus BusConnection::writeAll(std::span<const std::uint8_t> bytes, const Deadline& deadline) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would by
        // default end the process.
        const ssize_t sent =
            ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd_.get(), POLLOUT, deadline))
                return CallStatus::timedOut;
            continue;
        }
        return CallStatus::broken;
    }
    return CallStatus::replied;
}

BusConnection::Receive BusConnection::receiveNow(std::size_t& received) {
    // Positions in input_ change here and its storage may move in the append below: no view into
    // it may be kept across this call.
    if (inputStart_ > 0 && inputStart_ == input_.size()) {
        input_.clear();
        inputStart_ = 0;
    } else if (inputStart_ >= kReceiveChunkBytes) {
        // Moves what is left to the front once in a while, not per message.
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputStart_));
        inputStart_ = 0;
    }
    // Read into the stack and copied only when bytes came: a look that
    // finds nothing costs one recv.
    std::uint8_t chunk[kReceiveChunkBytes];
    for (;;) {
        const ssize_t got = ::recv(fd_.get(), chunk, sizeof chunk, MSG_DONTWAIT);
        received = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (got > 0) {
            input_.insert(input_.end(), chunk, chunk + received);
            return Receive::some;
        }
        if (got == 0)
            return Receive::broken;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Receive::none : Receive::broken;
    }
}

CallStatus BusConnection::receiveSome(const Deadline& deadline) {
    for (;;) {
        std::size_t received = 0;
        switch (receiveNow(received)) {
            case Receive::some:
                return CallStatus::replied;
            case Receive::broken:
                return CallStatus::broken;
            case Receive::none:
                break;
        }
        if (!waitFor(fd_.get(), POLLIN, deadline))
            return CallStatus::timedOut;
    }
}

CallStatus BusConnection::readLine(const Deadline& deadline, std::string& line) {
    for (;;) {
        // Built anew each round, since receiveSome() can move input_'s storage.
        const std::string_view text(reinterpret_cast<const char*>(input_.data()) + inputStart_,
                                    input_.size() - inputStart_);
        const std::size_t end = text.find("\r\n");
        if (end != std::string_view::npos) {
            line.assign(text.substr(0, end));
            inputStart_ += end + 2;
            return CallStatus::replied;
        }
        // A server that never ends its line would otherwise grow input_ until the deadline.
        if (text.size() > kMaxAuthLineBytes)
            return CallStatus::broken;
        const CallStatus status = receiveSome(deadline);
        if (status != CallStatus::replied)
            return status;
    }
}

// Takes one whole message without touching the socket. An empty result with `broken` left as it
// was means more bytes are needed; `broken` is only ever set to true here, so callers clear it
// first.
std::optional<ReceivedMessage> BusConnection::takeBuffered(bool& broken) {
    const auto bytes = std::span(input_).subspan(inputStart_);
    const auto length = messageLength(bytes);
    if (!length) {
        broken = true;
        return std::nullopt;
    }
    if (*length == 0 || bytes.size() < *length)
        return std::nullopt;
    auto parsed = parseMessage(bytes.first(*length));
    if (!parsed) {
        broken = true;
        return std::nullopt;
    }
    inputStart_ += *length;
    return parsed;
}

CallStatus BusConnection::readMessage(const Deadline& deadline, ReceivedMessage& message) {
    for (;;) {
        bool broken = false;
        // One recv can bring several messages, so the buffer is looked at first; otherwise this
        // could wait for bytes that have already arrived.
        if (auto taken = takeBuffered(broken)) {
            message = std::move(*taken);
            return CallStatus::replied;
        }
        if (broken)
            return CallStatus::broken;
        const CallStatus status = receiveSome(deadline);
        if (status != CallStatus::replied)
            return status;
    }
}

}  // namespace platform::dbus
