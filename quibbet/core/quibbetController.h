#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/AccountingLog.h"
#include "core/CardModel.h"
#include "core/RoamingNotice.h"
#include "core/LimitWarner.h"
#include "core/SignalStrengthReader.h"
#include "core/WidgetViews.h"
#include "foundation/ClassRegistry.h"
#include "foundation/FileWatch.h"
#include "foundation/NSObject.h"
#include "foundation/Timer.h"
#include "host/BBWeeAppController.h"
#include "store/DataController.h"

namespace quibbet {

// The widget's controller: the one object the host creates. It owns the
// accounting (the DataController) and a 5-second timer whose tick records
// the cellular traffic, for as long as the host runs.
class quibbetController final : public platform::NSObject,
                                public host::BBWeeAppController,
                                public std::enable_shared_from_this<quibbetController> {
  public:
    static constexpr const char* kClassName = "quibbetController";
    static constexpr double kTickIntervalSecs = 5.0;

    struct Dependencies {
        platform::ProcessEnvironment process;
        std::shared_ptr<const InterfaceSource> interfaces;
        std::shared_ptr<const platform::Clock> clock;
        // Asks the kernel to refuse debuggers (and core dumps) for the
        // process. Off where a debugger or a sanitizer must attach.
        bool refuseDebugger = true;
        // Opens the info page's addresses; a real one when empty.
        std::shared_ptr<ui::Application> application;
        // Makes the views the first time the host asks for them; without
        // it the widget has none.
        WidgetViewsFactory makeViews;
        // Tells the user about the monthly limit; the desktop's
        // notification service when empty.
        std::shared_ptr<platform::notifications::Notifier> notifier = nullptr;
        // Ends the process with a status; exit() when empty.
        std::function<void(int)> endProcess = nullptr;
        // Which SIM and roaming state each link is of; ModemManager's
        // through the telephony library when empty.
        std::shared_ptr<LinkOwners> linkOwners = nullptr;
        // Tells the user of roaming traffic; the desktop's notification
        // service when empty.
        std::shared_ptr<platform::notifications::Notifier> roamingNotifier = nullptr;
    };

    // How long a host without views goes on while no tick can record
    // before it ends, so that its service manager shows the failure and
    // starts it again.
    static constexpr std::int64_t kUnusableDatabaseSecs = 60;
    // The status it ends with then.
    static constexpr int kUnusableDatabaseStatus = 3;

    // What the last tick did, for those who look (tests, benchmarks, a log).
    struct TickOutcome {
        float signalPercent = 0.0f;
        platform::Date billingMonthStart;
        // What the accounting did: whether it recorded, how much, by link,
        // or why not (with SQLite's code of the failed step).
        TrafficAccount account;
        // The figures the tick sent to the cards; empty when it had no view.
        std::optional<CardModel> cards;
        // The limit warning that counted as told in this tick, if any.
        LimitWarnings::Level warned = LimitWarnings::Level::none;
        // The roaming notice counted as told in this tick.
        bool toldOfRoaming = false;
    };

    // Creates the store, stores the first baseline on the very first start,
    // schedules the timer and runs one tick before it returns.
    static std::shared_ptr<quibbetController> init(Dependencies dependencies);

    // The tick: signal, billing-month start, and the traffic since the last
    // sample added to today's row.
    void repeatThisFunction();

    std::int32_t getSignalStrength() const { return signal_.getSignalStrength(); }
    std::int32_t maxSignalStrengthFromCurrent(std::int32_t current) {
        return signal_.maxSignalStrengthFromCurrent(current);
    }

    // --- the widget's views, for the host ---
    std::shared_ptr<ui::View> view() override;
    void loadPlaceholderView() override;
    void loadFullView() override;
    void unloadView() override;
    float viewHeight() override;
    void willAnimateRotationToInterfaceOrientation(int orientation) override {
        orient_ = orientation;
    }

    // The card refresh: reads the cards' figures, keeps them as the last
    // tick's and sends them to the views (when there are any).
    void refreshCards(float signalPercent, platform::Date billingMonthStart);

    // The cards' figures as they stand now, read afresh with the last
    // tick's signal and billing month, for code that has no views (the
    // host without views, warnings, reports).
    CardModel currentCardModel();

    // The view half, once the host has asked for a view.
    const std::shared_ptr<WidgetViews>& views() const { return views_; }

    DataController& dataController() { return *dataController_; }
    const std::shared_ptr<platform::Timer>& timer() const { return timer_; }
    const TickOutcome& lastTick() const { return lastTick_; }

  private:
    explicit quibbetController(Dependencies dependencies);
    void storeFirstBaseline();
    void recordTraffic(TickOutcome& outcome);
    // Reads the zone again when its file changed, and says so to the
    // calendar.
    void followTheZone();
    platform::Date billingMonthStartNow(std::int32_t startDay);
    // Ends a host without views whose database stayed unusable too long.
    void giveUpOnAnUnusableDatabase(std::int64_t nowSecs);
    void warnAboutTheLimit(TickOutcome& outcome);
    // The billing month's signed usage (LimitWarnings::monthUsageKb) with
    // the extra megabytes; empty when the store could not be read.
    std::optional<std::int64_t> billingMonthUsageKb(platform::Date monthStart,
                                                    std::int32_t moreDataMb);

    Dependencies dependencies_;
    // The settings file, for every reader of it in a tick, opened only when
    // its folder's watch tells of a change; the zone's file likewise.
    std::shared_ptr<platform::PropertyListFileCache> settings_;
    std::unique_ptr<platform::FileWatch> watch_;
    platform::FileWatch::Token zoneToken_ = 0;
    // The billing month's start for a start day on the day that began at
    // `dayKey`: it changes at most once a day.
    struct BillingStart {
        std::int32_t startDay = 0;
        std::int64_t dayKey = 0;
        platform::Date start;
    };
    std::optional<BillingStart> billingStart_;
    std::shared_ptr<DataController> dataController_;
    SignalStrengthReader signal_;
    LimitWarner limitWarner_;
    AccountingLog accountingLog_;
    RoamingNotice roamingNotice_;
    std::shared_ptr<platform::Timer> timer_;
    TickOutcome lastTick_;

    std::shared_ptr<WidgetViews> views_;
    std::int32_t orient_ = 0;
};

}  // namespace quibbet
