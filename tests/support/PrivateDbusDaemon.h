#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"

namespace testing_support {

// A dbus-daemon of the test's own, listening on a socket in a folder of
// the test, that lets anyone own any name and call anything. It stands in
// for the system or the session bus through their address variables.
// Its output goes to /dev/null; it is stopped with its owner.
class PrivateDbusDaemon {
  public:
    explicit PrivateDbusDaemon(const std::filesystem::path& folder);

    static bool available();

    // Starts the daemon (again, after stop) on the same socket and waits
    // until it serves it (answers an authentication); false when it did not
    // within 30 s or ended.
    bool start();
    void stop(int signal);

    std::string address() const { return "unix:path=" + socket_.string(); }

  private:
    std::filesystem::path socket_;
    std::filesystem::path config_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace testing_support
