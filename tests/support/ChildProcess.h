#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A program started by a test and stopped (SIGTERM, then SIGKILL) when its
// owner goes away. Argument vector only; no shell.
class ChildProcess {
  public:
    // With `asUser` >= 0 the program runs as that user and group id (the
    // caller must be root), so that file permissions apply to it.
    ChildProcess(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& environment = {},
                 bool quiet = true,
                 int asUser = -1,
                 const std::string& outputFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Sends `signal` and waits for the exit; the exit status, or -1.
    int stop(int signal);
    // Waits up to `timeoutMs` for the exit; its status, -1 when it died of a
    // signal, -2 when it still runs.
    int waitForExit(int timeoutMs);
    // The raw wait status of the last exit (for WIFSIGNALED and the like).
    int rawStatus() const { return rawStatus_; }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int rawStatus_ = 0;
};

struct ProgramResult {
    int status = -1;     // exit status, -1 when killed by a signal
    std::string output;  // stdout and stderr together
};

// Runs a program to its end and collects what it printed.
ProgramResult runProgramWithOutput(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment = {});

// Runs Debian's python3 (not whichever one is first on PATH) with `args`;
// true on exit status 0.
bool runPython(const std::vector<std::string>& args);

}  // namespace testing_support
