/*
 * Formats log messages, writes them to stderr and filters out repeated states. A Log hands each
 * message to its sink; the stderr sink builds a whole line with logLine() and writes it at once.
 * StateLog sits on top, remembers the last state of each topic and passes a text on only when that
 * state changes.
 */
#include "Log.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

std::string logLine(LogPriority priority,
                    const std::string& program,
                    const std::string& text,
                    bool withPriority) {
    std::string line;
    line.reserve(program.size() + text.size() + 8);
    if (withPriority) {
        line += '<';
        // One character is enough only because the priorities are single digits, 3 to 6.
        line += static_cast<char>('0' + static_cast<int>(priority));
        line += '>';
    }
    line += program;
    line += ": ";
    line += text;
    line += '\n';
    return line;
}

std::shared_ptr<const Log> Log::toStandardError(std::string program) {
    // Asked once, when the log is made; the sink keeps the answer for its lifetime.
    const bool toTerminal = ::isatty(STDERR_FILENO) == 1;
    return std::make_shared<const Log>(
        [program = std::move(program), toTerminal](LogPriority priority, const std::string& text) {
            const std::string line = logLine(priority, program, text, !toTerminal);
            // One write: a line is never split between two writers. A short
            // or failed write is dropped; a log must never stop the program.
            ssize_t written;
            do {
                written = ::write(STDERR_FILENO, line.data(), line.size());
            } while (written < 0 && errno == EINTR);
        });
}

std::shared_ptr<const Log> Log::silent() {
    return std::make_shared<const Log>(Sink{});
}

bool StateLog::report(const std::string& topic,
                      const std::string& state,
                      LogPriority priority,
                      const std::string& text) {
    // A new topic is entered as kOk, so a first report of "ok" counts as no change and stays
    // silent.
    const auto entry = states_.try_emplace(topic, kOk).first;
    if (entry->second == state)
        return false;
    entry->second = state;
    log_->say(priority, text);
    return true;
}

std::string StateLog::stateOf(const std::string& topic) const {
    // Looks up without inserting, so asking about an unknown topic leaves the map as it was.
    const auto found = states_.find(topic);
    return found == states_.end() ? std::string(kOk) : found->second;
}

}  // namespace platform
