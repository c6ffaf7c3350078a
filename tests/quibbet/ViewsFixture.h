/*
 * Runs a controller with real card views on a run loop, clock and settings file that belong to the
 * test. SetUp registers a host 320 points wide; a test may replace that width or write settings,
 * and then calls start() or startWithViews(). cards() and dump() use what the controller built, so
 * they need a placeholder to have been loaded first. TearDown also puts back the state shared by
 * the whole process, so that one test's width or height does not reach the next.
 */
#pragma once

#include "DumpedView.h"
#include "StoreFixture.h"
#include "core/WidgetGlobals.h"
#include "core/quibbetController.h"
#include "foundation/PropertyList.h"
#include "foundation/RunLoop.h"
#include "host/SBUIController.h"
#include "ui/ViewDump.h"
#include "WidgetSettings.h"
#include "views/CardViews.h"

namespace testing_support {

// A started controller on a private run loop, with a host content width,
// the settings file at hand, and every address it opens recorded.
class ViewsFixture : public StoreFixture {
  protected:
    void SetUp() override {
        runLoop_ = std::make_shared<platform::RunLoop>();
        clock_->set(localSecs(2013, 10, 15, 12));
        defaults_ = std::make_shared<platform::UserDefaults>(defaultsFile());
        setContentWidth(320);
    }
    void TearDown() override {
        // The scheduled timer holds the controller, so dropping our pointer alone would leave it
        // alive.
        if (controller_ && controller_->timer())
            controller_->timer()->invalidate();
        controller_.reset();
        runLoop_.reset();
        platform::ClassRegistry::shared().removeSharedInstance(host::SBUIController::kClassName);
        // VIEW_HEIGHT is global and the space-saving setting lowers it to 45; later tests expect
        // 85 before their first placeholder.
        VIEW_HEIGHT = 85.0f;
    }

    void setContentWidth(float width) {
        platform::ClassRegistry::shared().setSharedInstance(
            host::SBUIController::kClassName, std::make_shared<host::SBUIController>(width));
    }
    // The controller already ticks once inside init, so settings and counters have to be in place
    // before this call. The reference is good only while controller_ holds the object.
    quibbet::quibbetController& start() {
        controller_ = quibbet::quibbetController::init({{root_.device(), defaults_, runLoop_},
                                                        interfaces_,
                                                        clock_,
                                                        false,
                                                        application_,
                                                        quibbet::makeCardViews});
        return *controller_;
    }
    // The views the controller made when the host first asked for them.
    quibbet::CardViews& cards() { return static_cast<quibbet::CardViews&>(*controller_->views()); }
    // Goes through the host's order, placeholder before full view, and then draws once.
    quibbet::quibbetController& startWithViews() {
        auto& controller = start();
        controller.loadPlaceholderView();
        controller.loadFullView();
        controller.view()->displayIfNeeded();
        return controller;
    }
    // Writes the settings file with integer values.
    void writeSettings(const std::vector<std::pair<const char*, std::int64_t>>& values) {
        std::vector<WidgetSetting> settings;
        for (const auto& [key, value] : values)
            settings.push_back({key, value});
        writeWidgetSettings(root_.device(), settings);
    }
    // Not for use after an unload, when view() is null.
    DumpedView dump() { return parseViewDump(ui::dumpViewTree(*controller_->view())); }

    std::shared_ptr<platform::RunLoop> runLoop_;
    std::shared_ptr<quibbet::quibbetController> controller_;
    std::vector<std::vector<std::string>> launched_;
    std::shared_ptr<ui::Application> application_ =
        std::make_shared<ui::Application>([this](const std::vector<std::string>& argv) {
            // Records the request and reports success; nothing is really started.
            launched_.push_back(argv);
            return true;
        });
    // Being a member, it is in force before SetUp sets the clock to a local midday.
    ScopedTimeZone zone_{"Europe/Berlin"};
};

}  // namespace testing_support
