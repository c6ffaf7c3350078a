#include "core/quibbetController.h"

#include <sys/prctl.h>

#include <cstdlib>

#include "core/ModemLinkDirectory.h"
#include "core/WidgetGlobals.h"
#include "foundation/LocalTime.h"
#include "ledger/LedgerPaths.h"
#include "ledger/NSDate+String.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

namespace {

// Set once the first baseline is stored. The odd name is the key installed
// hosts already hold in their defaults: a new name would take every one of
// them for a first start and store a fresh baseline, dropping the growth
// since the last tick.
constexpr const char* kBaselineStoredKey = "asdasds";
constexpr float kFullHeight = 85.0f;
constexpr float kCompactHeight = 45.0f;

}  // namespace

quibbetController::quibbetController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      settings_(std::make_shared<platform::PropertyListFileCache>(
          QuibbetSettings::settingsFile(dependencies_.process.root))),
      signal_(dependencies_.process.root, dependencies_.process.standardUserDefaults),
      limitWarner_(dependencies_.process.root,
                   dependencies_.process.standardUserDefaults,
                   dependencies_.notifier ? dependencies_.notifier : desktopNotifier(),
                   dependencies_.process.log,
                   settings_),
      accountingLog_(dependencies_.process.log,
                     LedgerPaths::databaseFile(dependencies_.process.root)),
      roamingNotice_(dependencies_.process.standardUserDefaults,
                     dependencies_.roamingNotifier ? dependencies_.roamingNotifier
                                                   : desktopNotifier(),
                     dependencies_.process.log) {}

std::shared_ptr<quibbetController> quibbetController::init(Dependencies dependencies) {
    std::shared_ptr<quibbetController> self(new quibbetController(std::move(dependencies)));
    if (self->dependencies_.refuseDebugger)
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    self->watch_ = std::make_unique<platform::FileWatch>();
    self->zoneToken_ = self->watch_->watch(platform::zoneFile());
    self->settings_->setChangeWatch(
        [watch = self->watch_.get(),
         token = self->watch_->watch(QuibbetSettings::settingsFile(self->dependencies_.process.root))] {
            return watch->takeChanged(token);
        });

    const auto& process = self->dependencies_.process;
    self->dataController_ =
        std::make_shared<DataController>(process.root, process.standardUserDefaults,
                                         self->dependencies_.interfaces, self->dependencies_.clock,
                                         self->dependencies_.linkOwners
                                             ? self->dependencies_.linkOwners
                                             : std::make_shared<ModemLinkDirectory>(process.root),
                                         self->settings_);
    self->storeFirstBaseline();

    // The scheduled timer holds the controller: nothing invalidates it, so
    // the accounting lives as long as the host.
    self->timer_ = platform::Timer::scheduledTimer(
        process.mainRunLoop, process.timerIntervalSecs.value_or(kTickIntervalSecs),
        [self] { self->repeatThisFunction(); }, true);
    self->timer_->fire();
    return self;
}

void quibbetController::storeFirstBaseline() {
    auto& defaults = *dependencies_.process.standardUserDefaults;
    if (defaults.boolForKey(kBaselineStoredKey))
        return;
    // The database decides: one made from the template holds the present
    // counters already, and one with readings has been counted from (a
    // first start stopped before its flag was written must not take the
    // baseline again and drop what flowed since). Any other gets the
    // present counters now. The flag says that a baseline is stored, so it
    // waits for one that landed, and is written at once.
    if (!dataController_->madeDatabaseWithBaseline() &&
        dataController_->hasLinkReadings() != std::optional<bool>(true) &&
        !dataController_->storePresentCountersAsBaseline())
        return;
    defaults.setBool(true, kBaselineStoredKey);
    defaults.synchronize();
}

void quibbetController::repeatThisFunction() {
    // Every day and billing date of this tick in the zone of this moment,
    // and every setting of it from the settings file of this moment, read
    // once, and only when it changed.
    followTheZone();
    const platform::PropertyListFileCache::Turn settingsOfThisTick(*settings_);
    TickOutcome outcome;
    outcome.signalPercent = signal_.readPercentage();

    outcome.billingMonthStart =
        billingMonthStartNow(QuibbetSettings::billingStartDay(dataController_->getMonthStart()));

    recordTraffic(outcome);
    lastTick_ = outcome;
    if (view())
        refreshCards(outcome.signalPercent, outcome.billingMonthStart);
    warnAboutTheLimit(lastTick_);
}

void quibbetController::followTheZone() {
    watch_->refresh();
    if (!watch_->takeChanged(zoneToken_))
        return;
    platform::refreshTimeZone();
    dataController_->calendar().zoneChanged();
    billingStart_.reset();
}

platform::Date quibbetController::billingMonthStartNow(std::int32_t startDay) {
    const platform::Date now = dependencies_.clock->now();
    const std::int64_t today = keyOfDayStart(dataController_->calendar().startOfDay(now));
    if (!billingStart_ || billingStart_->startDay != startDay || billingStart_->dayKey != today)
        billingStart_ = BillingStart{startDay, today, billingCycleDayForMonthDay(startDay, now)};
    return billingStart_->start;
}

void quibbetController::recordTraffic(TickOutcome& outcome) {
    const platform::Date now = dependencies_.clock->now();
    outcome.account = dataController_->accountTraffic(now);
    const TrafficAccount& account = outcome.account;
    // A database made at this tick (none could be made at the start, or it
    // went missing) holds its first baseline now.
    if (account.failure == AccountingFailure::MadeAfresh)
        storeFirstBaseline();
    const auto nowSecs = static_cast<std::int64_t>(now.timeIntervalSince1970());
    accountingLog_.tick(account, nowSecs);
    giveUpOnAnUnusableDatabase(nowSecs);
}

void quibbetController::giveUpOnAnUnusableDatabase(std::int64_t nowSecs) {
    // On screen the cards keep their look whatever the database does; a
    // host in the background has no other way to be noticed.
    const auto since = accountingLog_.unusableSinceSecs();
    if (!since || view() || nowSecs - *since < kUnusableDatabaseSecs)
        return;
    dependencies_.process.log->error("the database stayed unusable for " +
                                     std::to_string(nowSecs - *since) +
                                     " s; stopping so that the service manager shows it (" +
                                     accountingLog_.lastProblem() + ")");
    if (dependencies_.endProcess)
        dependencies_.endProcess(kUnusableDatabaseStatus);
    else
        std::exit(kUnusableDatabaseStatus);
}

void quibbetController::warnAboutTheLimit(TickOutcome& outcome) {
    // The usage moves only with recorded traffic (or a change of the
    // settings, which the warner sees itself): an idle tick reads nothing.
    const bool grew =
        outcome.account.recorded && (outcome.account.downKb != 0 || outcome.account.upKb != 0);
    const platform::Date monthStart = outcome.billingMonthStart;
    outcome.warned =
        limitWarner_.tick({monthStart, grew, [this, monthStart](std::int32_t moreDataMb) {
                               return billingMonthUsageKb(monthStart, moreDataMb);
                           }});
}

std::optional<std::int64_t> quibbetController::billingMonthUsageKb(platform::Date monthStart,
                                                                   std::int32_t moreDataMb) {
    // The month's two sums on the connection the ticks keep; -1 is how the
    // store says that a sum could not be read.
    const CardFigures kb = dataController_->readCardFigures(dependencies_.clock->now(), monthStart);
    if (kb.monthDown == -1 || kb.monthUp == -1)
        return std::nullopt;
    return LimitWarnings::monthUsageKb(kb.monthDown, kb.monthUp, moreDataMb);
}

std::shared_ptr<ui::View> quibbetController::view() {
    return views_ ? views_->view() : nullptr;
}

void quibbetController::loadPlaceholderView() {
    VIEW_HEIGHT =
        QuibbetSettings::flagForKey(dependencies_.process.root, QuibbetSettings::kSpaceSavingKey)
            ? kCompactHeight
            : kFullHeight;
    if (!views_ && dependencies_.makeViews)
        views_ = dependencies_.makeViews({dependencies_.process.root, dependencies_.application,
                                          [data = std::weak_ptr<DataController>(dataController_)] {
                                              if (auto held = data.lock())
                                                  held->closeStoreConnection();
                                          }});
    if (views_)
        views_->loadPlaceholderView(orient_, VIEW_HEIGHT);
}

void quibbetController::loadFullView() {
    if (views_)
        views_->loadFullView(orient_, VIEW_HEIGHT);
}

void quibbetController::unloadView() {
    if (views_)
        views_->unloadView();
}

void quibbetController::refreshCards(float signalPercent, platform::Date billingMonthStart) {
    if (!views_)
        return;
    lastTick_.cards = readCardModel(*dataController_, *settings_,
                                    dependencies_.clock->now(), billingMonthStart, signalPercent);
    views_->refreshCards(*lastTick_.cards);
}

CardModel quibbetController::currentCardModel() {
    return readCardModel(*dataController_, *settings_, dependencies_.clock->now(),
                         lastTick_.billingMonthStart, lastTick_.signalPercent);
}

float quibbetController::viewHeight() {
    return VIEW_HEIGHT;
}

}  // namespace quibbet
