/*
 * Draws the info page and carries out the choices of its action sheet. A draw pass lays out the
 * texts and the info button; a tap on the button builds the sheet, and the sheet reports the
 * chosen index back to this view as its delegate. From there a link is opened, or the database is
 * removed and the process ended.
 */
#include "views/InfoView.h"

#include <cstdlib>

#include "foundation/Bundle.h"
#include "ledger/DatabaseFile.h"
#include "ledger/LedgerPaths.h"
#include "store/QuibbetSettings.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "views/MakerLinks.h"
#include "views/PagePanel.h"
#include "views/WidgetResources.h"

namespace quibbet {

namespace {

// These English texts are also the lookup keys for their translations, so rewording one changes
// the key that is looked up.
constexpr const char* kNameLine = "Quibbet 1.0 by Vorlanzi";
constexpr const char* kAboutText =
    "This Tweak allows you to track your cellular data usage and view the signal strength. ";
constexpr const char* kCreditLine = "Made by Vorlanzi - thank you for using Quibbet!";
// Half of pi, which is 90 degrees in radians.
constexpr float kQuarterTurn = 1.5707964f;

}  // namespace

// The application must not be null, since the link choices call it unchecked; the release callback
// may be empty.
InfoView::InfoView(const ui::Rect& frame,
                   platform::DeviceRoot root,
                   std::shared_ptr<ui::Application> application,
                   std::function<void()> releaseStatistics)
    : View(frame),
      root_(std::move(root)),
      application_(std::move(application)),
      releaseStatistics_(std::move(releaseStatistics)) {
    setBackgroundColor(ui::Color::clearColor());
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
}

std::string InfoView::localized(const std::string& english) const {
    return platform::Bundle(root_.resolve(WidgetResources::kBundle))
        .localizedStringForKey(english, english);
}

void InfoView::drawRect(graphics::GraphicsContext&, const ui::Rect& rect) {
    const double W = rect.width;

    startPageWithPanel(*this, root_, rect);

    auto title = makePageLabel({10, 3, 300, 20}, 14, "title");
    title->setText(localized(kNameLine));
    addSubview(title);
    auto about = makePageLabel({10, 20, W - 10, 60}, 12, "about");
    about->setText(localized(kAboutText));
    about->setNumberOfLines(4);
    addSubview(about);

    // A later pass keeps the button it made before rather than stacking a
    // new one on top of it.
    if (!infoButton_ || infoButton_->superview() != this) {
        infoButton_ = ui::Button::buttonWithType(ui::Button::Type::InfoLight);
        infoButton_->setName("infoButton");
        // The page owns the button and the button owns this handler, so a strong pointer here
        // would keep the page alive for good. shared_from_this also requires that a shared_ptr
        // already owns the page when it is drawn.
        std::weak_ptr<View> weakSelf = shared_from_this();
        infoButton_->addTargetForTouchUpInside([weakSelf](ui::Button&) {
            if (auto self = std::static_pointer_cast<InfoView>(weakSelf.lock()))
                self->showInfos();
        });
        infoButton_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        addSubview(infoButton_);
    } else {
        bringSubviewToFront(infoButton_);  // over the new labels, as a new one would be
    }
    // Set for a kept button as well, because the page width may differ from the last pass.
    infoButton_->setFrame({W - 40, 57, 30, 30});

    if (QuibbetSettings::flagForKey(root_, QuibbetSettings::kSpaceSavingKey)) {
        about->setHidden(true);
        title->setFrame({10, 10, 300, 20});
        infoButton_->setFrame({W - 40, 5, 30, 30});
    }
}

void InfoView::showInfos() {
    const std::string credit = localized(kCreditLine);
    const std::string cancel = localized("Cancel");
    const std::string settings = localized("Settings");
    // The order of these titles has to match SheetButton, by which the delegate method reads the
    // index: reset is 0, the three others are 1 to 3 and cancel is 4.
    sheet_ =
        std::make_shared<ui::ActionSheet>(credit, this, cancel, "Reset Stats",
                                          std::vector<std::string>{"Twitter", "Website", settings});
    sheet_->setActionSheetStyle(ui::ActionSheet::BlackOpaque);
    sheet_->showInView(*this);
    // Orientation 3 turns the sheet by plus 90 degrees and 4 by minus 90; with other values it
    // stays as shown.
    if (orient_ == 3 || orient_ == 4) {
        sheet_->setRotationRadians(orient_ == 3 ? kQuarterTurn : -kQuarterTurn);
        sheet_->setFrame({0, 0, 320, 480});
    }
}

void InfoView::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int buttonIndex) {
    switch (buttonIndex) {
        case ResetStats:
            // The store makes a fresh database from its template, counting
            // from then, when the host starts again. Its log goes with it.
            if (releaseStatistics_)
                releaseStatistics_();
            // Comes after the release callback, so that a holder of the database has let go before
            // the file is removed.
            DatabaseFile::removeDatabase(LedgerPaths::databaseFile(root_));
            // Ends the whole process the widget runs in, so no later case is reached.
            std::exit(0);
        case Twitter:
            application_->openURL(MakerLinks::kTwitter);
            break;
        case Website:
            application_->openURL(MakerLinks::kWebsite);
            break;
        case Settings:
            application_->openURL(MakerLinks::kSettingsPane);
            break;
        // Cancel and any unknown index change nothing.
        default:
            break;
    }
}

}  // namespace quibbet
