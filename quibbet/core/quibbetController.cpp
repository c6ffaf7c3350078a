#include "core/quibbetController.h"

#include <sys/prctl.h>

#include "core/WidgetGlobals.h"
#include "store/NSDate+String.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

namespace {

constexpr const char* kBaselineStoredKey = "asdasds";
constexpr float kFullHeight = 85.0f;
constexpr float kCompactHeight = 45.0f;

}  // namespace

quibbetController::quibbetController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      signal_(dependencies_.process.root, dependencies_.process.standardUserDefaults) {}

std::shared_ptr<quibbetController> quibbetController::init(Dependencies dependencies) {
    std::shared_ptr<quibbetController> self(new quibbetController(std::move(dependencies)));
    if (self->dependencies_.refuseDebugger)
        prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);

    const auto& process = self->dependencies_.process;
    self->dataController_ =
        std::make_shared<DataController>(process.root, process.standardUserDefaults,
                                         self->dependencies_.interfaces, self->dependencies_.clock);
    self->storeFirstBaseline();

    // The scheduled timer holds the controller: nothing invalidates it, so
    // the accounting lives as long as the host.
    self->timer_ = platform::Timer::scheduledTimer(
        process.mainRunLoop, kTickIntervalSecs, [self] { self->repeatThisFunction(); }, true);
    self->timer_->fire();
    return self;
}

void quibbetController::storeFirstBaseline() {
    auto& defaults = *dependencies_.process.standardUserDefaults;
    if (defaults.boolForKey(kBaselineStoredKey))
        return;
    const std::int32_t down = dataController_->currentDownloadCounter();
    const std::int32_t up = dataController_->currentUploadCounter();
    dataController_->storeDownloadCounter(down, up);
    defaults.setBool(true, kBaselineStoredKey);
    defaults.synchronize();
}

void quibbetController::repeatThisFunction() {
    TickOutcome outcome;
    outcome.signalPercent = signal_.readPercentage();

    std::int32_t monthStart = dataController_->getMonthStart();
    if (monthStart == 0)
        monthStart = 1;
    outcome.billingMonthStart = billingCycleDayForMonthDay(monthStart, dependencies_.clock->now());

    recordTraffic(outcome);
    lastTick_ = outcome;
    if (view())
        refreshCards(outcome.signalPercent, outcome.billingMonthStart);
}

void quibbetController::recordTraffic(TickOutcome& outcome) {
    const TrafficAccount account = dataController_->accountTraffic(dependencies_.clock->now());
    outcome.recorded = account.recorded;
    outcome.restarted = account.restarted;
    outcome.downKb = account.downKb;
    outcome.upKb = account.upKb;
    outcome.failure = account.failure;
    outcome.resultCode = account.resultCode;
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
        views_ = dependencies_.makeViews({dependencies_.process.root, dependencies_.application});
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
    lastTick_.cards = readCardModel(*dataController_, dependencies_.process.root,
                                    dependencies_.clock->now(), billingMonthStart, signalPercent);
    views_->refreshCards(*lastTick_.cards);
}

CardModel quibbetController::currentCardModel() {
    return readCardModel(*dataController_, dependencies_.process.root, dependencies_.clock->now(),
                         lastTick_.billingMonthStart, lastTick_.signalPercent);
}

float quibbetController::viewHeight() {
    return VIEW_HEIGHT;
}

}  // namespace quibbet
