#pragma once

#include <cstdint>
#include <string>

namespace platform::notifications {

enum class Urgency : std::uint8_t { low = 0, normal = 1, critical = 2 };

// One desktop notification to show.
struct Notification {
    std::string summary;
    std::string body;
    Urgency urgency = Urgency::normal;
    // The id of a notification of ours that this one takes the place of
    // (the server's answer to it); 0 for a new one.
    std::uint32_t replacesId = 0;
};

// What became of the notification sent last.
struct PostOutcome {
    enum class Kind {
        idle,        // none is in flight
        waiting,     // sent, its answer not there yet
        shown,       // the service answered with the notification's id
        noService,   // the bus answered that no notification service is on it
        refused,     // an error came back from the service or the bus
        noBus,       // there is no session bus, or it could not be reached
        busLost,     // the bus went away (or spoke garbage) before the answer
        unanswered,  // no answer came within the reply timeout
    };
    Kind kind = Kind::idle;
    std::uint32_t id = 0;  // with `shown`
    std::string why;       // with a failure: the error's name, or what the bus did
};

// Sends desktop notifications without waiting for their answers: a post
// hands the notification to the bus and returns, and later polls (at the
// caller's pace, each without waiting) tell what the service answered. One
// notification is in flight at a time.
class Notifier {
  public:
    virtual ~Notifier() = default;

    // Sends `notification`: `waiting`, or a failure that is definite at
    // once (no bus, the bus lost while sending). A post while another is in
    // flight gives up waiting for the earlier one.
    virtual PostOutcome post(const Notification& notification) = 0;

    // What the notification in flight has come to, read without waiting
    // (`idle` when none is). An answer, a failure or `unanswered` ends the
    // flight; the next poll says `idle`.
    virtual PostOutcome poll() = 0;

    // True once after a notification service took its name on the bus
    // since the last call (seen by the polls): a notice that found no
    // service may be sent again at once.
    virtual bool takeServiceAppeared() = 0;
};

}  // namespace platform::notifications
