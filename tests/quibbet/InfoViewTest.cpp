/*
 * These tests build the info page, lay it out and compare a parsed text dump of its view tree with
 * the expected frames, texts and order. Others open the page's action sheet, by a tap or by
 * showInfos(), and dismiss it with a chosen button index. What a button does is then seen in the
 * recorded commands, in the database file or in the exit of the process. Settings, orientation and
 * language are put in place before the page is laid out, as they decide its look.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ViewsFixture.h"
#include "ui/TouchDispatcher.h"
#include "views/InfoView.h"
#include "views/MakerLinks.h"

namespace {

using Frame = std::vector<double>;
using quibbet::InfoView;
using testing_support::DumpedView;

class InfoPage : public testing_support::ViewsFixture {
  protected:
    // The orientation is set before the first display. displayIfNeeded then lays the page out at
    // once, so a test can read its subviews without running an event loop.
    std::shared_ptr<InfoView> page(int orientation = 1) {
        auto view =
            std::make_shared<InfoView>(ui::Rect{962, 0, 316, 85}, root_.device(), application_);
        view->setOrient(orientation);
        view->displayIfNeeded();
        return view;
    }
    static DumpedView dumpOf(const ui::View& view) {
        return testing_support::parseViewDump(ui::dumpViewTree(view));
    }
};

TEST_F(InfoPage, theNormalLayout) {
    const DumpedView dump = dumpOf(*page());
    EXPECT_EQ(dump.className, "InfoView");
    EXPECT_EQ(dump.autoresizingMask, 2);
    ASSERT_EQ(dump.subviews.size(), 4u);
    EXPECT_EQ(dump.subviews[0].name, "background");
    EXPECT_EQ(dump.subviews[1].name, "title");
    EXPECT_EQ(dump.subviews[2].name, "about");
    EXPECT_EQ(dump.subviews[3].name, "infoButton");
    EXPECT_EQ(dump.subviews[0].className, "UIImageView");
    // Frames are relative to the parent, so the background starts at 0, 0 although the page itself
    // lies at x = 962.
    EXPECT_EQ(dump.subviews[0].frame, (Frame{0, 0, 316, 85}));
    EXPECT_EQ(dump.findByName("title").frame, (Frame{10, 3, 300, 20}));
    EXPECT_EQ(dump.findByName("title").text, "Quibbet 1.0 by Vorlanzi");
    EXPECT_EQ(dump.findByName("about").frame, (Frame{10, 20, 306, 60}));
    EXPECT_NE(dump.findByName("about").text->find("This Tweak allows you to track"),
              std::string::npos);
    EXPECT_FALSE(dump.findByName("about").hidden);
    EXPECT_EQ(dump.subviews[3].className, "UIButton");
    // 276 + 30 ends 10 points short of the page's width of 316. The space-saving layout keeps this
    // x and moves the button up to y = 5.
    EXPECT_EQ(dump.findByName("infoButton").frame, (Frame{276, 57, 30, 30}));
    EXPECT_EQ(dump.findByName("infoButton").autoresizingMask, 1);
}

TEST_F(InfoPage, theSpaceSavingLayoutAndASecondPassKeepingOneButton) {
    // Written before the page is made, so that its first layout already follows the option.
    writeSettings({{"SpaceSavingOption", 1}});
    auto view = page();
    // Marks the page as needing display again; without this the next call would find nothing to do
    // and the second pass would not be tested.
    view->setNeedsDisplay();
    view->displayIfNeeded();
    const DumpedView dump = dumpOf(*view);
    ASSERT_EQ(dump.subviews.size(), 4u) << "the button is reused, not stacked";
    EXPECT_EQ(dump.findByName("title").frame, (Frame{10, 10, 300, 20}));
    EXPECT_TRUE(dump.findByName("about").hidden);
    EXPECT_EQ(dump.findByName("infoButton").frame, (Frame{276, 5, 30, 30}));
}

TEST_F(InfoPage, theButtonShowsTheSheetWithItsButtonsInOrder) {
    // The page is placed in a parent so that the test can tell where the sheet goes: it must be
    // added to the outermost view, not to the page.
    auto root = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 85});
    auto view = page();
    root->addSubview(view);
    EXPECT_EQ(ui::TouchDispatcher().tap(root, view->infoButton()),
              ui::TouchDispatcher::Target::Button);
    const auto& sheet = view->actionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->superview(), root.get()) << "over the whole widget";
    EXPECT_EQ(sheet->title(), "Made by Vorlanzi - thank you for using Quibbet!");
    EXPECT_EQ(sheet->actionSheetStyle(), 1);
    ASSERT_EQ(sheet->numberOfButtons(), 5);
    const char* titles[] = {"Reset Stats", "Twitter", "Website", "Settings", "Cancel"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet->buttonTitleAtIndex(i), titles[i]);
    // The indices refer to the titles above: 0 is "Reset Stats" and 4 is "Cancel".
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 4);
    EXPECT_EQ(sheet->rotationRadians(), 0.0);
}

// A button index and the commands it must launch, each command being a list of its program and
// arguments. An empty list means that nothing may be launched.
struct ChoiceCase {
    int index;
    std::vector<std::vector<std::string>> launched;
};

class SheetChoice : public InfoPage, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SheetChoice, opensTheRightAddressOrNothing) {
    start();  // makes the database, which only "Reset Stats" may remove
    auto view = page();
    view->showInfos();
    view->actionSheet()->dismissWithClickedButtonIndex(GetParam().index);
    EXPECT_EQ(launched_, GetParam().launched);
    EXPECT_FALSE(view->actionSheet()->isVisible());
    EXPECT_TRUE(std::filesystem::exists(databaseFile()));
}

// The sheet has buttons 0 to 4. Index 4 cancels, and 5, -1 and 99 lie outside the range; all of
// these must launch nothing. Index 0 is left out because it ends the process and needs the death
// test below.
INSTANTIATE_TEST_SUITE_P(
    Indices,
    SheetChoice,
    ::testing::Values(ChoiceCase{1, {{"xdg-open", quibbet::MakerLinks::kTwitter}}},
                      ChoiceCase{2, {{"xdg-open", quibbet::MakerLinks::kWebsite}}},
                      ChoiceCase{3, {{"settings-app", "open", "prefs://com.vorlanzi.quibbetpref"}}},
                      ChoiceCase{4, {}},
                      ChoiceCase{5, {}},
                      ChoiceCase{-1, {}},
                      ChoiceCase{99, {}}));

using InfoPageDeathTest = InfoPage;

// The alias gives this test a suite name ending in DeathTest, and GoogleTest runs such suites
// ahead of the others.
TEST_F(InfoPageDeathTest, resetStatsRemovesTheDatabaseAndEndsTheProcessWithZero) {
    start();  // makes the database
    ASSERT_TRUE(std::filesystem::exists(databaseFile()));
    auto view = page();
    view->showInfos();
    // The statement runs in a child process, so the exit does not end the test run. The removed
    // file is gone for the parent as well, but changes in the child's memory are not, which is why
    // the same sheet can be dismissed again below. The empty pattern accepts whatever is written
    // to stderr.
    EXPECT_EXIT(view->actionSheet()->dismissWithClickedButtonIndex(0), ::testing::ExitedWithCode(0),
                "");
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));

    // Already gone: still status 0.
    EXPECT_EXIT(view->actionSheet()->dismissWithClickedButtonIndex(0), ::testing::ExitedWithCode(0),
                "");
}

// The parameter pairs an orientation with the rotation expected for it, in radians.
class SheetRotation : public InfoPage,
                      public ::testing::WithParamInterface<std::pair<int, double>> {};

TEST_P(SheetRotation, turnsAQuarterForLandscape) {
    auto view = page(GetParam().first);
    view->showInfos();
    const auto& sheet = view->actionSheet();
    // The expected angles are a quarter turn rounded to float precision, so both sides are
    // compared as floats.
    EXPECT_FLOAT_EQ(static_cast<float>(sheet->rotationRadians()),
                    static_cast<float>(GetParam().second));
    EXPECT_EQ(sheet->frame(), (ui::Rect{0, 0, 320, 480}));
    // A quarter turn swaps the sides: the frame stays 320 by 480 on the upright screen, while the
    // sheet's own width becomes 480.
    if (GetParam().second != 0) {
        EXPECT_EQ(sheet->bounds().width, 480) << "laid out across the turned screen";
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations,
                         SheetRotation,
                         ::testing::Values(std::pair{3, 1.5707964},
                                           std::pair{4, -1.5707964},
                                           std::pair{1, 0.0},
                                           std::pair{2, 0.0},
                                           std::pair{0, 0.0}));

class Translations : public InfoPage {
  protected:
    void SetUp() override {
        InfoPage::SetUp();
        // LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG for messages, so all of them
        // are cleared before LANG is set to German. Each value is copied before unsetenv, as the
        // pointer from getenv may not outlive it.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        ::setenv("LANG", "de_DE.UTF-8", 1);
    }
    // LANG is removed first and then restored from saved_ if it had a value, so later tests in the
    // same process find the environment as it was.
    void TearDown() override {
        ::unsetenv("LANG");
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        InfoPage::TearDown();
    }
    // Holds only the variables that had a value before; the others stay unset afterwards.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Translations, germanTextsWhereTheTableHasThemAndNeverForTheFixedButtons) {
    auto view = page();
    const DumpedView dump = dumpOf(*view);
    EXPECT_EQ(dump.findByName("title").text, "Quibbet 1.0 von Vorlanzi");
    EXPECT_NE(dump.findByName("about").text->find("Datenverbrauch"), std::string::npos);
    view->showInfos();
    const auto& sheet = view->actionSheet();
    EXPECT_EQ(sheet->title(), "Von Vorlanzi - danke, dass du Quibbet nutzt!");
    // The first three titles stay English under a German locale, while the last two are
    // translated.
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Reset Stats");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Twitter");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Website");
    EXPECT_EQ(sheet->buttonTitleAtIndex(3), "Einstellungen");
    EXPECT_EQ(sheet->buttonTitleAtIndex(4), "Abbrechen");
}

TEST_F(Translations, theCardTitlesToo) {
    auto& controller = startWithViews();
    // A tick runs before the card titles are read.
    controller.repeatThisFunction();
    EXPECT_EQ(cards().monthView()->titleLabel()->text(), "Monatsstatistik");
    EXPECT_EQ(cards().todayView()->titleLabel()->text(), "Heute");
}

}  // namespace
