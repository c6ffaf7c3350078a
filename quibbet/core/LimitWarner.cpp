/*
 * Drives the limit warnings from tick to tick: it polls the notifier, settles the notice in
 * flight, and looks at the month's usage when something has changed. A look loads what was told
 * from the defaults, lets LimitWarnings work out the new state and the level that is due, and
 * posts that notice. The outcome comes back to settle at once or at a later tick, and is either
 * recorded as told or starts the back-off; both ask for another look. inFlight_ keeps it to one
 * notice at a time, and lookDue_ remembers a look that has to wait.
 */
#include "core/LimitWarner.h"

#include <algorithm>
#include <cstdio>

#include "foundation/LocalTime.h"
#include "notifications/DesktopNotifier.h"
#include "ledger/NSDate+String.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

namespace {

using LimitWarnings::Level;
using LimitWarnings::LevelState;
using platform::LogPriority;
using platform::notifications::PostOutcome;

constexpr const char* kWarningTopic = "limit warning";
constexpr const char* kBusTopic = "session bus";

std::string dayText(platform::Date date) {
    const platform::LocalDay day = platform::localDayOf(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

// A level's state as one number in the defaults: its threshold when told,
// negative when re-armed since, 0 when not told (or told by a host that
// kept no thresholds, which the level key says).
std::int64_t encoded(const LevelState& state) {
    // The warning at 80% of a 10 MB limit has the threshold 10 x 1024 x 80 = 819200: told is kept
    // as 819200, re-armed as -819200.
    switch (state.kind) {
        case LevelState::Kind::told:
            return state.atCentiKb;
        case LevelState::Kind::rearmed:
            return -state.atCentiKb;
        case LevelState::Kind::notTold:
            break;
    }
    return 0;
}

// The reverse of encoded. A 0 that the level key says was told becomes told at threshold 0, so the
// next look treats any threshold in force as a raised one and either adopts it or re-arms the
// level.
LevelState decoded(std::int64_t value, bool toldByLevel) {
    if (value < 0)
        return {LevelState::Kind::rearmed, -value};
    if (value > 0 || toldByLevel)
        return {LevelState::Kind::told, value};
    return {};
}

}  // namespace

// A null log is replaced by the silent one, and null settings by a cache of its own on the
// settings file below root_. That path is built from the member root_, as the parameter has been
// moved from by then, so root_ must stay declared before settingsFile_.
LimitWarner::LimitWarner(platform::DeviceRoot root,
                         std::shared_ptr<platform::UserDefaults> defaults,
                         std::shared_ptr<platform::notifications::Notifier> notifier,
                         std::shared_ptr<const platform::Log> log,
                         std::shared_ptr<platform::PropertyListFileCache> settings)
    : root_(std::move(root)),
      defaults_(std::move(defaults)),
      notifier_(std::move(notifier)),
      log_(log ? std::move(log) : platform::Log::silent()),
      settingsFile_(settings ? std::move(settings)
                             : std::make_shared<platform::PropertyListFileCache>(
                                   QuibbetSettings::settingsFile(root_))) {}

std::int64_t LimitWarner::cycleKeyOf(platform::Date billingMonthStart) {
    // The same start tick after tick: its day is worked out once.
    if (billingMonthStart.timeIntervalSince1970() != keyedStartSecs_) {
        keyedStartSecs_ = billingMonthStart.timeIntervalSince1970();
        keyedCycle_ = dayKeyOf(billingMonthStart);
    }
    return keyedCycle_;
}

LimitWarnings::Level LimitWarner::tick(const Month& month) {
    Level told = Level::none;
    // A failure settled in this tick waits from the next one on.
    if (ticksUntilRetry_ > 0)
        --ticksUntilRetry_;
    // Every tick: the answer may have come, and a signal may tell of a
    // service, whether or not a notice is in flight.
    const PostOutcome outcome = notifier_->poll();
    // settle reads inFlight_ without checking it, so this test has to come first; an outcome with
    // no notice in flight is dropped.
    if (inFlight_ && outcome.kind != PostOutcome::Kind::waiting)
        told = settle(outcome);
    // Comes after settle, so that a service that appeared also ends a back-off which this very
    // tick has just begun.
    if (notifier_->takeServiceAppeared())
        ticksUntilRetry_ = 0;

    const LimitWarnings::Settings settings =
        LimitWarnings::settingsFrom(settingsFile_->dictionary());
    // lookedSettings_ is empty before the first look and so differs from any settings. lookDue_ is
    // only set here, not cleared, so growth seen during a wait is still looked at afterwards.
    if (month.grew || settings != lookedSettings_ ||
        cycleKeyOf(month.billingMonthStart) != lookedCycle_)
        lookDue_ = true;
    // One notice at a time; the look waits for the answer or the back-off.
    if (lookDue_ && !inFlight_ && ticksUntilRetry_ == 0)
        look(month, settings);
    return told;
}

void LimitWarner::look(const Month& month, const LimitWarnings::Settings& settings) {
    // Cleared before the work: an unreadable database, or a post that settles at once, sets it
    // again further down, and clearing it at the end would lose that request.
    lookDue_ = false;
    lookedSettings_ = settings;
    const std::int64_t cycle = cycleKeyOf(month.billingMonthStart);
    lookedCycle_ = cycle;
    // No limit, or warnings off: nothing to read, nothing re-armed.
    if (LimitWarnings::thresholdCentiKb(Level::warning, settings) == 0)
        return;
    // A month without a reader is handled like a failed read.
    const auto usage = month.usageKb ? month.usageKb(settings.moreDataMb) : std::nullopt;
    if (!usage) {
        lookDue_ = true;  // the database could not be read: again next tick
        return;
    }
    const LimitWarnings::Told before = loadTold();
    const LimitWarnings::Told told = LimitWarnings::afterLook(before, *usage, settings, cycle);
    // Saved before any notice goes out, so a re-armed level or a new month's cleared state is kept
    // even if nothing is due. Unchanged state is not written, which spares a synchronize at each
    // look.
    if (told != before)
        saveTold(told);
    if (const auto due = LimitWarnings::levelToTell(told, *usage, settings))
        send(*due, *usage, settings, month);
}

void LimitWarner::send(Level level,
                       std::int64_t monthUsageKb,
                       const LimitWarnings::Settings& settings,
                       const Month& month) {
    const std::int64_t cycle = cycleKeyOf(month.billingMonthStart);
    const LimitWarnings::Notice notice =
        LimitWarnings::noticeFor(level, monthUsageKb, settings, dayText(month.billingMonthStart));
    platform::notifications::Notification notification;
    notification.summary = notice.summary;
    notification.body = notice.body;
    notification.urgency = level == Level::limit ? platform::notifications::Urgency::critical
                                                 : platform::notifications::Urgency::normal;
    // The limit's notice takes the place of this month's warning.
    if (level == Level::limit && warningIdCycle_ == cycle)
        notification.replacesId = warningId_;
    // Set before the post, since an outcome that is there at once goes straight to settle. It
    // holds copies of the settings and the month, so the answer is recorded for what the notice
    // said even if either changes meanwhile.
    inFlight_ = InFlight{level, settings, cycle, notice.summary};
    const PostOutcome outcome = notifier_->post(notification);
    if (outcome.kind != PostOutcome::Kind::waiting)
        settle(outcome);
}

// Needs a notice in flight and an outcome other than waiting; both callers check this. The notice
// is copied out before the reset because the recording and the log text still use it.
LimitWarnings::Level LimitWarner::settle(const PostOutcome& outcome) {
    const InFlight notice = *inFlight_;
    inFlight_.reset();
    switch (outcome.kind) {
        case PostOutcome::Kind::shown:
        case PostOutcome::Kind::unanswered: {
            recordTold(notice);
            // The id is kept in memory only, together with its month: after a restart, or in a
            // later month, the limit's notice is posted without replacing anything.
            if (notice.level == Level::warning) {
                warningId_ = outcome.id;
                warningIdCycle_ = notice.cycleDayKey;
            }
            log_.report(kBusTopic, platform::StateLog::kOk, LogPriority::info,
                        "bus back: the session bus answers again");
            const std::string said =
                outcome.kind == PostOutcome::Kind::shown
                    ? "warning sent: " + notice.summary
                    : "warning sent, unanswered: " + notice.summary +
                          " (the notification service gave no answer in time; counted as told)";
            if (!log_.report(kWarningTopic, platform::StateLog::kOk, LogPriority::info, said))
                log_.log().info(said);
            return notice.level;
        }
        // In both cases the bus itself answered, so its topic is reported as well while the
        // warning's topic is reported as failed.
        case PostOutcome::Kind::noService:
        case PostOutcome::Kind::refused:
            log_.report(kBusTopic, platform::StateLog::kOk, LogPriority::info,
                        "bus back: the session bus answers again");
            log_.report(kWarningTopic, "failed: " + outcome.why, LogPriority::warning,
                        "warning failed: " +
                            std::string(outcome.kind == PostOutcome::Kind::noService
                                            ? "no notification service on the session bus"
                                            : "the notification service refused it") +
                            " (" + outcome.why + "); it is sent again at a later tick");
            break;
        default:
            log_.report(kBusTopic, "gone", LogPriority::warning,
                        "bus gone: " + outcome.why + "; the warning is sent again at a later tick");
            break;
    }
    // Reached only by the failing cases; a notice that counts as told has returned above.
    failed();
    return Level::none;
}

// Failures in a row wait 1, 2, 4, 8 and then 12 ticks: the fifth would be 1 << 4 = 16 and is cut
// to kLongestRetryTicks. Capping the doublings at 4 keeps the shift in range however long the
// failures go on.
void LimitWarner::failed() {
    ++failuresInARow_;
    const int doublings = std::min(failuresInARow_ - 1, 4);
    ticksUntilRetry_ = std::min(kFirstRetryTicks << doublings, kLongestRetryTicks);
    lookDue_ = true;
}

void LimitWarner::recordTold(const InFlight& notice) {
    failuresInARow_ = 0;
    ticksUntilRetry_ = 0;
    // The limit may be due now, with the figures of this tick.
    lookDue_ = true;
    // An answer may arrive after the next billing month has begun. It is recorded under the month
    // the notice was about, and the next look then starts the new month with a clean state.
    LimitWarnings::Told told = loadTold();
    if (told.cycleDayKey != notice.cycleDayKey)
        told = LimitWarnings::Told{notice.cycleDayKey, {}};
    saveTold(LimitWarnings::afterTelling(told, notice.level, notice.settings));
}

LimitWarnings::Told LimitWarner::loadTold() {
    LimitWarnings::Told told;
    told.cycleDayKey = defaults_->integerForKey(kToldCycleKey);
    const std::int64_t level = defaults_->integerForKey(kToldLevelKey);
    // Level 2 also counts the warning as told, hence >= 1. The level key matters only where the
    // threshold is 0; a negative value stays re-armed whatever the level says.
    told.of(Level::warning) = decoded(defaults_->integerForKey(kWarningAtKey), level >= 1);
    told.of(Level::limit) = decoded(defaults_->integerForKey(kLimitAtKey), level >= 2);
    return told;
}

void LimitWarner::saveTold(const LimitWarnings::Told& told) {
    defaults_->setInteger(told.cycleDayKey, kToldCycleKey);
    defaults_->setInteger(static_cast<std::int64_t>(told.highestTold()), kToldLevelKey);
    defaults_->setInteger(encoded(told.of(Level::warning)), kWarningAtKey);
    defaults_->setInteger(encoded(told.of(Level::limit)), kLimitAtKey);
    // One synchronize after all four keys, so that they are written out together.
    defaults_->synchronize();
}

std::shared_ptr<platform::notifications::Notifier> desktopNotifier() {
    return std::make_shared<platform::notifications::DesktopNotifier>(
        platform::notifications::DesktopNotifier::Sender{"quibbet", QUIBBET_ICON_NAME,
                                                         QUIBBET_DESKTOP_ENTRY});
}

}  // namespace quibbet
