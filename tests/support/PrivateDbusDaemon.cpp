#include "PrivateDbusDaemon.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace testing_support {

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";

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
    std::filesystem::remove(socket_, ignored);
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{kDbusDaemon, "--nofork", "--config-file=" + config_.string()});
    for (int i = 0; i < 500 && !std::filesystem::exists(socket_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(socket_);
}

void PrivateDbusDaemon::stop(int signal) {
    if (daemon_)
        daemon_->stop(signal);
    daemon_.reset();
}

}  // namespace testing_support
