/*
 * Serves a Unix socket that misbehaves like a broken message bus, in the one way chosen at
 * construction. For neverAccepts the constructor fills the listen queue and starts no thread. For
 * the other behaviours it starts serve(), a poll loop that accepts clients and moves each through
 * login to noise, silence or half a reply. The destructor wakes that loop through a pipe and joins
 * the thread before it closes the descriptors the thread uses.
 */
#include "BadBusPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>
#include <vector>

#include "dbus/Message.h"
#include "dbus/MessageWriter.h"

namespace telephony_testing {

namespace {

sockaddr_un socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy leaves its last byte alone, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A method return for `serial` whose body is one string; with `cut` only
// the header and half of the body go out.
std::vector<std::uint8_t> methodReturn(std::uint32_t serial, bool cut) {
    namespace dbus = platform::dbus;
    // The body is built first because the header states its length.
    dbus::MessageWriter body;
    body.writeString(":1.7 and some more text so that half of it is a real cut");
    dbus::MessageWriter message;
    // The fixed start of a D-Bus header: little-endian, type 2 for a method return, no flags,
    // protocol version 1.
    message.writeByte('l');
    message.writeByte(2);
    message.writeByte(0);
    message.writeByte(1);
    message.writeUint32(static_cast<std::uint32_t>(body.bytes().size()));
    // The reply's own serial, which must not be zero: the reply to call 2 is number 1002.
    message.writeUint32(1000 + serial);
    // The header fields are an array of structs, and D-Bus starts each struct on a multiple of 8,
    // hence the align before each one.
    const auto fields = message.beginArray(8);
    message.align(8);
    // Field 5 is the reply serial, by which the caller matches this answer to its call.
    message.writeByte(5);
    message.writeSignature("u");
    message.writeUint32(serial);
    message.align(8);
    // Field 8 gives the body's signature, here one string.
    message.writeByte(8);
    message.writeSignature("g");
    message.writeSignature("s");
    message.endArray(fields);
    // The body starts on a multiple of 8; this padding does not count in its length.
    message.align(8);
    std::vector<std::uint8_t> bytes = message.take();
    const auto& text = body.bytes();
    // The header still promises the full length when the body is cut. The string takes 61 bytes (4
    // for its length, 56 characters, a zero), so 30 go out and the receiver waits for the other
    // 31.
    bytes.insert(bytes.end(), text.begin(), cut ? text.begin() + text.size() / 2 : text.end());
    return bytes;
}

// What the serving thread knows of one connection. `received` holds the bytes not yet consumed,
// since a read may end in the middle of a command or message.
struct Client {
    std::string received;
    bool okSent = false;
    bool authenticated = false;
    int messagesAnswered = 0;
};

// Sending must not block, or one slow client would keep the serving thread from its stop pipe.
// MSG_NOSIGNAL keeps a closed one from ending the test with SIGPIPE.
void sendAll(int fd, const void* data, std::size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t sent = ::send(fd, at, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent <= 0)
            return;  // a full or closed socket: the noise may stop there
        at += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

}  // namespace

const char* behaviourName(BadBusPeer::Behaviour behaviour) {
    switch (behaviour) {
        case BadBusPeer::Behaviour::neverAccepts:
            return "neverAccepts";
        case BadBusPeer::Behaviour::staysSilent:
            return "staysSilent";
        case BadBusPeer::Behaviour::sendsGarbage:
            return "sendsGarbage";
        case BadBusPeer::Behaviour::garbageAfterAuth:
            return "garbageAfterAuth";
        case BadBusPeer::Behaviour::stallsHalfway:
            return "stallsHalfway";
    }
    return "unknown";
}

BadBusPeer::BadBusPeer(const std::filesystem::path& socket, Behaviour behaviour)
    : socket_(socket), behaviour_(behaviour) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(socket_);
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (behaviour_ == Behaviour::neverAccepts) {
        // The smallest queue, filled by connections of our own: a further
        // connect would wait for an accept that never comes.
        ::listen(listener_, 0);
        // The sockets are non-blocking, so a connect to a full queue fails at once and ends the
        // loop. The limit of 16 is the size of fillers_.
        while (fillerCount_ < 16) {
            const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                0) {
                ::close(filler);
                break;
            }
            fillers_[fillerCount_++] = filler;
        }
        // The thread stays unjoinable and the pipe ends stay -1, and the destructor checks for
        // both.
        return;
    }
    ::listen(listener_, 64);
    // Without its stop pipe the serving thread could never be told to end.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        std::perror("BadBusPeer: pipe2");
        std::abort();
    }
    // The thread starts last because serve() uses the listener and the pipe from its first round.
    thread_ = std::thread([this] { serve(); });
}

BadBusPeer::~BadBusPeer() {
    if (thread_.joinable()) {
        if (::write(stopPipe_[1], "x", 1) != 1) {
            std::perror("BadBusPeer: cannot stop the serving thread");
            std::abort();
        }
        thread_.join();
    }
    for (int i = 0; i < fillerCount_; ++i)
        ::close(fillers_[i]);
    for (int fd : stopPipe_)
        if (fd >= 0)
            ::close(fd);
    ::close(listener_);
    std::filesystem::remove(socket_);
}

void BadBusPeer::serve() {
    std::map<int, Client> clients;
    // A fixed pattern, the same in every run, beginning 0, 187, 119.
    std::vector<std::uint8_t> noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    for (;;) {
        // Rebuilt each round: slot 0 is the stop pipe, slot 1 the listener, and clients follow
        // from slot 2, where the loop below starts.
        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        const bool noisy = behaviour_ == Behaviour::sendsGarbage;
        for (const auto& [fd, client] : clients) {
            // Room to write is asked for only when there is noise to send. An idle socket is
            // nearly always writable and would make poll return at once, round after round.
            const bool wantsNoise =
                noisy || (behaviour_ == Behaviour::garbageAfterAuth && client.authenticated);
            fds.push_back({fd, static_cast<short>(POLLIN | (wantsNoise ? POLLOUT : 0)), 0});
        }
        if (::poll(fds.data(), fds.size(), 100) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                // Creates the client's fresh state. It is polled from the next round on, as `fds`
                // was filled before it came.
                clients[fd];
                ++accepted_;
            }
        }
        // Walking `fds` instead of the map lets a client be erased on the way.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            Client& client = clients[fd];
            if (fds[i].revents & POLLOUT)
                sendAll(fd, noise.data(), noise.size());
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                ::close(fd);
                // `client` refers into the map and is dead after this, so the round for it ends
                // here.
                clients.erase(fd);
                continue;
            }
            // The bytes were read all the same; left in the socket they would wake every poll.
            if (behaviour_ == Behaviour::staysSilent || behaviour_ == Behaviour::sendsGarbage)
                continue;
            client.received.append(buffer, static_cast<std::size_t>(got));
            if (!client.authenticated) {
                // AUTH and BEGIN may come in one read or in several, so both are searched for in
                // all that was gathered.
                const auto end = client.received.find("BEGIN\r\n");
                if (!client.okSent && client.received.find("AUTH") != std::string::npos) {
                    const std::string_view ok = "OK 0123456789abcdef0123456789abcdef\r\n";
                    sendAll(fd, ok.data(), ok.size());
                    client.okSent = true;
                }
                if (end == std::string::npos)
                    continue;
                client.authenticated = true;
                // Drops the 7 characters of the BEGIN line and what precedes them; anything after
                // it already belongs to the first message.
                client.received.erase(0, end + 7);
            }
            // Noise after the login needs no parsing: the next round asks for POLLOUT and sends
            // it.
            if (behaviour_ != Behaviour::stallsHalfway)
                continue;
            // One read can bring several messages or a part of one. Whole ones are answered in
            // turn, and a rest waits for more bytes.
            for (;;) {
                const std::span<const std::uint8_t> bytes(
                    reinterpret_cast<const std::uint8_t*>(client.received.data()),
                    client.received.size());
                const auto length = platform::dbus::messageLength(bytes);
                if (!length || *length == 0 || bytes.size() < *length)
                    break;
                // The serial lies at offset 8, after four single bytes and the body length. It is
                // copied out before the erase, which shifts the bytes that `bytes` looks at.
                std::uint32_t serial = 0;
                std::memcpy(&serial, bytes.data() + 8, 4);
                client.received.erase(0, *length);
                // Hello gets its answer; the call after it half of one.
                const auto reply = methodReturn(serial, client.messagesAnswered++ > 0);
                sendAll(fd, reply.data(), reply.size());
            }
        }
    }
    for (const auto& [fd, client] : clients)
        ::close(fd);
}

}  // namespace telephony_testing
