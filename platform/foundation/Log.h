#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

// Priorities as syslog numbers them. systemd's journal reads a "<N>" at the
// start of each line a service writes to stderr as that line's priority.
enum class LogPriority : int { error = 3, warning = 4, notice = 5, info = 6 };

// Where a background program says what happened to it: one line per
// message, "<N>program: text" on stderr, written with one write() so that
// lines of two processes never interleave. The prefix is left out when
// stderr is a terminal, where a person reads it. Silent failures of the
// widget stay silent in its views; this is how they still reach the user.
class Log {
  public:
    // Receives each message, its priority and its text (without the
    // program's name and the newline).
    using Sink = std::function<void(LogPriority, const std::string& text)>;

    // Writes to the process's stderr.
    static std::shared_ptr<const Log> toStandardError(std::string program);
    // Says nothing at all: for code whose caller brought no log.
    static std::shared_ptr<const Log> silent();

    explicit Log(Sink sink) : sink_(std::move(sink)) {}

    void say(LogPriority priority, const std::string& text) const {
        if (sink_)
            sink_(priority, text);
    }
    void error(const std::string& text) const { say(LogPriority::error, text); }
    void warning(const std::string& text) const { say(LogPriority::warning, text); }
    void notice(const std::string& text) const { say(LogPriority::notice, text); }
    void info(const std::string& text) const { say(LogPriority::info, text); }

  private:
    Sink sink_;
};

// The line a sink on stderr writes: "<N>program: text\n", or without the
// priority when `withPriority` is false.
std::string logLine(LogPriority priority,
                    const std::string& program,
                    const std::string& text,
                    bool withPriority);

// Tells each change of a state once, never once per tick: a topic (the
// database, the bus, a warning) is in one named state at a time, kOk until
// told otherwise, and a report that repeats the state it is in says
// nothing. So a topic that never fails never speaks, and one that fails
// speaks once when it fails and once when it is well again.
class StateLog {
  public:
    static constexpr const char* kOk = "ok";

    explicit StateLog(std::shared_ptr<const Log> log) : log_(std::move(log)) {}

    // Puts `topic` in `state`; says `text` at `priority` when that is a
    // change. True when it said it.
    bool report(const std::string& topic,
                const std::string& state,
                LogPriority priority,
                const std::string& text);
    // The topic's present state.
    std::string stateOf(const std::string& topic) const;

    const Log& log() const { return *log_; }

  private:
    std::shared_ptr<const Log> log_;
    std::map<std::string, std::string> states_;
};

}  // namespace platform
