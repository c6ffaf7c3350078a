#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace telephony_testing {

// A Unix socket where a bus should be, misbehaving in one way, served from
// a thread of the test (every connection it accepts, for as long as it
// lives). Its address goes into DBUS_SYSTEM_BUS_ADDRESS.
class BadBusPeer {
  public:
    enum class Behaviour {
        neverAccepts,      // listens, but its queue is full and nobody accepts
        staysSilent,       // accepts and never says a word
        sendsGarbage,      // answers the greeting with an endless stream of noise
        garbageAfterAuth,  // authenticates, then sends noise for messages
        stallsHalfway,     // authenticates, answers Hello, then sends half a reply
    };

    BadBusPeer(const std::filesystem::path& socket, Behaviour behaviour);
    ~BadBusPeer();
    BadBusPeer(const BadBusPeer&) = delete;
    BadBusPeer& operator=(const BadBusPeer&) = delete;

    std::string address() const { return "unix:path=" + socket_.string(); }
    // Connections the peer accepted so far.
    int accepted() const { return accepted_.load(); }

  private:
    void serve();

    std::filesystem::path socket_;
    Behaviour behaviour_;
    int listener_ = -1;
    int fillers_[16];
    int fillerCount_ = 0;
    int stopPipe_[2] = {-1, -1};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

const char* behaviourName(BadBusPeer::Behaviour behaviour);

// Every way a bus can go wrong, for the tests that run against each one.
inline constexpr BadBusPeer::Behaviour kEveryBadBus[] = {
    BadBusPeer::Behaviour::neverAccepts,  BadBusPeer::Behaviour::staysSilent,
    BadBusPeer::Behaviour::sendsGarbage,  BadBusPeer::Behaviour::garbageAfterAuth,
    BadBusPeer::Behaviour::stallsHalfway,
};

// Generous against the 200 ms budget, for a loaded machine: what matters is
// that no reading waits for the bus to make up its mind.
inline constexpr auto kReadingBound = std::chrono::milliseconds(1000);

// A parameterised test's name: the behaviour's.
inline std::string badBusTestName(const ::testing::TestParamInfo<BadBusPeer::Behaviour>& info) {
    return behaviourName(info.param);
}

}  // namespace telephony_testing
