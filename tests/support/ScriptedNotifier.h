/*
 * Plays the notification service for a poster under test by recording what is posted and replaying
 * outcomes the test has stored. A post answered with waiting stays in flight until a poll finds a
 * stored answer, which is then delivered once. The test steers it through the public fields and
 * answer(), and reads posts and polls to see what the poster did.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "notifications/Notifier.h"

namespace testing_support {

namespace notifications = platform::notifications;
using OutcomeKind = notifications::PostOutcome::Kind;

// Takes what a poster sends; answers as the test says, at the poll the
// test chooses.
class ScriptedNotifier final : public notifications::Notifier {
  public:
    notifications::PostOutcome post(const notifications::Notification& notification) override {
        posts.push_back(notification);
        // A post that is answered at once leaves nothing for a later poll to report.
        inFlight_ = postAnswer == OutcomeKind::waiting;
        return {postAnswer, 0, postAnswer == OutcomeKind::waiting ? "" : "the bus says no"};
    }
    notifications::PostOutcome poll() override {
        ++polls;
        if (!inFlight_)
            return {};
        if (!answer_)
            return {OutcomeKind::waiting, 0, {}};
        inFlight_ = false;
        const auto answer = *answer_;
        answer_.reset();
        return answer;
    }
    bool takeServiceAppeared() override {
        const bool appeared = serviceAppeared;
        serviceAppeared = false;
        return appeared;
    }

    // The answer the next poll reads.
    void answer(OutcomeKind kind, std::uint32_t id = 0) {
        // A second answer before the poll replaces the first, and one given with no post in flight
        // stays stored for the next waiting post.
        answer_ = notifications::PostOutcome{kind, id, "org.freedesktop.DBus.Error.ServiceUnknown"};
    }

    std::vector<notifications::Notification> posts;
    OutcomeKind postAnswer = OutcomeKind::waiting;
    bool serviceAppeared = false;
    int polls = 0;

  private:
    bool inFlight_ = false;
    std::optional<notifications::PostOutcome> answer_;
};

}  // namespace testing_support
