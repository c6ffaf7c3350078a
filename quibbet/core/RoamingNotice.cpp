/*
 * Posts the roaming notice and follows its answer across ticks. A tick with a notice in flight
 * polls first and does nothing more while the answer is awaited; otherwise it looks for roaming
 * growth, compares the month with the one stored as told, and posts. inFlightCycle_ joins the two
 * halves: it is set for the post and cleared once that has an outcome.
 */
#include "core/RoamingNotice.h"

#include <algorithm>

#include "ledger/NSDate+String.h"

namespace quibbet {

namespace {

using platform::LogPriority;
using platform::notifications::PostOutcome;

constexpr const char* kRoamingTopic = "roaming notice";

}  // namespace

RoamingNotice::RoamingNotice(std::shared_ptr<platform::UserDefaults> defaults,
                             std::shared_ptr<platform::notifications::Notifier> notifier,
                             std::shared_ptr<const platform::Log> log)
    : defaults_(std::move(defaults)),
      notifier_(std::move(notifier)),
      log_(log ? std::move(log) : platform::Log::silent()) {}

bool RoamingNotice::tick(const std::vector<UsageGrowth>& growth,
                         const std::vector<std::string>& simOperators,
                         platform::Date billingMonthStart) {
    if (inFlightCycle_) {
        const PostOutcome outcome = notifier_->poll();
        if (outcome.kind == PostOutcome::Kind::waiting)
            return false;
        const std::int64_t cycle = *inFlightCycle_;
        inFlightCycle_.reset();
        if (outcome.kind == PostOutcome::Kind::shown ||
            outcome.kind == PostOutcome::Kind::unanswered) {
            // Stores the month the notice was posted in, not the present tick's: if the answer
            // comes after a new month began, that month can still get its own notice.
            defaults_->setInteger(cycle, kToldCycleKey);
            defaults_->synchronize();
            log_.report(kRoamingTopic, platform::StateLog::kOk, LogPriority::info,
                        "roaming notice sent");
            return true;
        }
        // There is no return after a failure, so roaming traffic in this same tick can post the
        // notice again at once.
        log_.report(kRoamingTopic, "failed", LogPriority::warning,
                    "roaming notice failed (" + outcome.why + "); sent again with the next "
                    "roaming traffic");
    }
    // Growth under a roaming key counts only when its traffic is not zero.
    const bool roamed = std::any_of(growth.begin(), growth.end(), [](const UsageGrowth& each) {
        return each.key.roaming && !each.traffic.isZero();
    });
    if (!roamed)
        return false;
    const std::int64_t cycle = dayKeyOf(billingMonthStart);
    if (defaults_->integerForKey(kToldCycleKey) == cycle)
        return false;
    platform::notifications::Notification notification;
    notification.summary = "Mobile data while roaming";
    notification.body = "Data is being used while the modem roams";
    if (!simOperators.empty())
        notification.body += " (" + simOperators.front() + ")";
    notification.body += ". Roaming use is counted apart: quibbet-stats shows it.";
    inFlightCycle_ = cycle;
    const PostOutcome posted = notifier_->post(notification);
    // A post that is settled at once leaves nothing to poll, so the month is cleared here and
    // stays untold.
    if (posted.kind != PostOutcome::Kind::waiting) {
        inFlightCycle_.reset();
        log_.report(kRoamingTopic, "failed", LogPriority::warning,
                    "roaming notice failed (" + posted.why + "); sent again with the next "
                    "roaming traffic");
    }
    return false;
}

}  // namespace quibbet
