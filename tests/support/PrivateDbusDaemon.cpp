/*
 * Runs a private dbus-daemon for a test. The constructor only writes a configuration that names a
 * socket in the given folder. start() launches the daemon on it and repeats a small hand-written
 * login until the daemon answers, and stop() ends the process. Socket and configuration paths stay
 * the same for the object's life, so clients can use the same address before the first start and
 * after a restart.
 */
#include "PrivateDbusDaemon.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/UniqueFd.h"

namespace testing_support {

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
// A daemon that a loaded machine starts slowly still comes up well within this.
constexpr auto kStartPatience = std::chrono::seconds(30);

using Clock = std::chrono::steady_clock;

// poll() waits for ever on a negative timeout, so a deadline that has passed becomes 0, a look
// without waiting.
int msUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// True once the daemon behind `socket` answers a connection's
// authentication: its socket exists as soon as it is bound, but the daemon
// serves it only once it runs its main loop.
bool answersAuthentication(const std::filesystem::path& socket, Clock::time_point deadline) {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The copy below takes the terminating zero too, so a path exactly as long as sun_path is
    // already too long.
    if (!fd || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    // EXTERNAL wants the user id as the hex codes of its decimal digits: uid 1000 is sent as
    // 31303030.
    std::string hexUid;
    for (const char digit : std::to_string(::getuid())) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(digit));
        hexUid += hex;
    }
    // The protocol starts with one zero byte. It is built apart because a literal with a leading
    // zero would convert to an empty string.
    const std::string request = std::string(1, '\0') + "AUTH EXTERNAL " + hexUid + "\r\n";
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return false;
    std::string answer;
    // The line may arrive in pieces. The timeout is worked out anew each round, so all pieces
    // share one deadline.
    while (answer.find("\r\n") == std::string::npos) {
        pollfd ready{fd.get(), POLLIN, 0};
        if (::poll(&ready, 1, msUntil(deadline)) <= 0)
            return false;
        char buffer[256];
        const ssize_t got = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    // Searching backwards from position 0 matches at the start only, so a REJECTED line gives
    // false.
    return answer.rfind("OK ", 0) == 0;
}

}  // namespace

PrivateDbusDaemon::PrivateDbusDaemon(const std::filesystem::path& folder)
    : socket_(folder / "bus_socket"), config_(folder / "bus.conf") {
    std::ofstream(config_)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><listen>"
        << address()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\"/>"
           "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
}

bool PrivateDbusDaemon::available() {
    return std::filesystem::exists(kDbusDaemon);
}

bool PrivateDbusDaemon::start() {
    std::error_code ignored;
    // A killed daemon leaves its socket file behind, which would pass the exists() check below
    // before the new daemon has bound its own.
    std::filesystem::remove(socket_, ignored);
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kDbusDaemon, "--nofork", "--config-file=" + config_.string()});
    const auto deadline = Clock::now() + kStartPatience;
    while (Clock::now() < deadline && daemon_->running()) {
        if (std::filesystem::exists(socket_) && answersAuthentication(socket_, deadline))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void PrivateDbusDaemon::stop(int signal) {
    if (daemon_)
        daemon_->stop(signal);
    daemon_.reset();
}

}  // namespace testing_support
