#include "ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace testing_support {

namespace {

// In the child, before exec: a process group of its own (so that teardown
// reaches whatever it starts in turn), and death with the test that started
// it, so that nothing outlives a crashed test holding ctest's output pipe.
void detachFromTest(pid_t testPid) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != testPid)
        ::_exit(126);
}

// Every program a test runs to its end gets this long; then its whole group
// is killed, so that a hung program fails the test instead of the run.
constexpr int kProgramDeadlineMs = 120000;

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& environment,
                           bool quiet,
                           int asUser,
                           const std::string& outputFile) {
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t testPid = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        if (!outputFile.empty()) {
            const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        } else if (quiet) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        if (asUser >= 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0))
            ::_exit(126);
        // After the change of user, which would clear the death signal.
        detachFromTest(testPid);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // Here too, so that a stop right after the start reaches the group.
    if (pid_ > 0)
        ::setpgid(pid_, pid_);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        if (stop(SIGTERM) == -2)
            stop(SIGKILL);
    }
}

bool ChildProcess::running() {
    return waitForExit(0) == -2;
}

int ChildProcess::stop(int signal) {
    if (pid_ <= 0)
        return -1;
    if (!reaped_)
        ::kill(-pid_, signal);
    return waitForExit(5000);
}

int ChildProcess::waitForExit(int timeoutMs) {
    if (pid_ <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        const pid_t done = ::waitpid(pid_, &rawStatus_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(rawStatus_) ? WEXITSTATUS(rawStatus_) : -1;
}

ProgramResult runProgramWithOutput(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t testPid = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        detachFromTest(testPid);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    if (child > 0)
        ::setpgid(child, child);
    ::close(pipeFds[1]);
    ProgramResult result;
    char buffer[4096];
    // Until the pipe closes or the deadline passes; a program that left
    // something running with the pipe open ends the read too (its group is
    // killed below).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kProgramDeadlineMs);
    bool timedOut = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd readable{pipeFds[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeFds[0]);
    if (timedOut)
        ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Whatever it left behind in its group goes with it.
    ::kill(-child, SIGKILL);
    result.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool runPython(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess python(argv);
    return python.waitForExit(30000) == 0;
}

}  // namespace testing_support
