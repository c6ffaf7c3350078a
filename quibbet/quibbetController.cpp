#include "quibbetController.h"

#include <sys/prctl.h>

#include "NSDate+String.h"
#include "WidgetGlobals.h"

namespace quibbet {

namespace {

constexpr const char* kBaselineStoredKey = "asdasds";

std::int32_t sub32(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

quibbetController::quibbetController(Dependencies dependencies)
    : dependencies_(std::move(dependencies)),
      signal_(dependencies_.process.root, dependencies_.process.standardUserDefaults) {}

std::shared_ptr<quibbetController> quibbetController::init(Dependencies dependencies) {
    if (!dependencies.application)
        dependencies.application = std::make_shared<ui::Application>();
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
    if (view_)
        refreshCards(outcome.signalPercent, outcome.billingMonthStart);
}

void quibbetController::recordTraffic(TickOutcome& outcome) {
    DataController& data = *dataController_;
    // A sample that failed is no reading of zero, and a baseline that cannot
    // be read is no baseline of -1: either would count all traffic since
    // the interfaces came up a second time. Such a tick records nothing,
    // and the next good one measures the larger growth.
    auto current = data.sampleDataCounters();
    const auto baseline = data.readBaseline();
    if (!current || !baseline)
        return;
    std::int32_t down = sub32((*current)[0], (*baseline)[0]);
    std::int32_t up = sub32((*current)[1], (*baseline)[1]);

    if (down < 0 || up < 0) {
        // The counters lie below the baseline: the device restarted or a
        // reading passed 2^31 bytes. Measure afresh from the present
        // counters; the growth before the restart is not guessed.
        const auto restartBaseline = data.sampleDataCounters();
        current = data.sampleDataCounters();
        if (!restartBaseline || !current)
            return;
        outcome.restarted = true;
        down = sub32((*current)[0], (*restartBaseline)[0]);
        up = sub32((*current)[1], (*restartBaseline)[1]);
    }

    // The new baseline is the very reading the growth was measured to, so
    // that consecutive ticks add up to the counters' growth exactly.
    outcome.recorded = data.recordGrowth(dependencies_.clock->now(), down, up, *current);
    outcome.downKb = down;
    outcome.upKb = up;
}

float quibbetController::viewHeight() {
    return VIEW_HEIGHT;
}

}  // namespace quibbet
