#include "dbus/BusConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace platform::dbus {

namespace {

// The longest line the server may send while authenticating ("OK" and a
// 32-digit guid need 37 bytes).
constexpr std::size_t kMaxAuthLineBytes = 512;
constexpr std::size_t kReceiveChunkBytes = 16 * 1024;

// Waits until the socket is ready for `events` or the deadline passes.
// True when ready (or in error: the next read or write says which).
bool waitFor(int fd, short events, const Deadline& deadline) {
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
    if (address.path.size() + offset >= sizeof socketAddress.sun_path)
        return {};
    std::memcpy(socketAddress.sun_path + offset, address.path.data(), address.path.size());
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
                                                 CallStatus& why) {
    UniqueFd fd = connectSocket(address, deadline, why);
    if (!fd)
        return std::nullopt;
    BusConnection connection(std::move(fd));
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

CallStatus BusConnection::authenticate(const Deadline& deadline) {
    // The credentials go with the socket; the server checks the uid we
    // name (as hex digits of its decimal form) against them.
    std::string request("\0AUTH EXTERNAL ", 15);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(::getuid()));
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

CallStatus BusConnection::call(const MethodCall& call,
                               const Deadline& deadline,
                               ReceivedMessage& reply) {
    std::uint32_t serial = 0;
    const CallStatus sent = send(call, deadline, serial);
    if (sent != CallStatus::replied)
        return sent;
    return waitUntilReply(serial, deadline, reply);
}

CallStatus BusConnection::send(const MethodCall& call,
                               const Deadline& deadline,
                               std::uint32_t& serial) {
    serial = nextSerial_++;
    if (nextSerial_ == 0)
        nextSerial_ = 1;
    return writeAll(encodeMethodCall(call, serial), deadline);
}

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
    }
}

CallStatus BusConnection::writeAll(std::span<const std::uint8_t> bytes, const Deadline& deadline) {
    while (!bytes.empty()) {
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

CallStatus BusConnection::receiveSome(const Deadline& deadline) {
    for (;;) {
        const std::size_t had = input_.size();
        input_.resize(had + kReceiveChunkBytes);
        const ssize_t got =
            ::recv(fd_.get(), input_.data() + had, kReceiveChunkBytes, MSG_DONTWAIT);
        input_.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got > 0)
            return CallStatus::replied;
        if (got == 0)
            return CallStatus::broken;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return CallStatus::broken;
        if (!waitFor(fd_.get(), POLLIN, deadline))
            return CallStatus::timedOut;
    }
}

CallStatus BusConnection::readLine(const Deadline& deadline, std::string& line) {
    for (;;) {
        const std::string_view text(reinterpret_cast<const char*>(input_.data()), input_.size());
        const std::size_t end = text.find("\r\n");
        if (end != std::string_view::npos) {
            line.assign(text.substr(0, end));
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(end + 2));
            return CallStatus::replied;
        }
        if (input_.size() > kMaxAuthLineBytes)
            return CallStatus::broken;
        const CallStatus status = receiveSome(deadline);
        if (status != CallStatus::replied)
            return status;
    }
}

CallStatus BusConnection::readMessage(const Deadline& deadline, ReceivedMessage& message) {
    for (;;) {
        const auto length = messageLength(input_);
        if (!length)
            return CallStatus::broken;
        if (*length != 0 && input_.size() >= *length) {
            auto parsed = parseMessage(std::span(input_).first(*length));
            if (!parsed)
                return CallStatus::broken;
            message = std::move(*parsed);
            input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(*length));
            return CallStatus::replied;
        }
        const CallStatus status = receiveSome(deadline);
        if (status != CallStatus::replied)
            return status;
    }
}

}  // namespace platform::dbus
