/*
 * Builds the widget's views in two stages, then feeds them figures. The placeholder stage fixes
 * the page width and makes the root view; the full stage relies on both for a scroll view with
 * three cards and the info page, so it has to come second. A refresh writes the model's texts and
 * fractions into whichever cards exist. Unloading drops the views but keeps the width for the next
 * load.
 */
#include "views/CardViews.h"

#include <array>
#include <cmath>

#include "core/CardTexts.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "host/SBUIController.h"
#include "ui/Application.h"
#include "views/WidgetResources.h"

namespace quibbet {

namespace {

constexpr float kWideContent = 700.0f;

// Gives 0 when the lookup yields no controller of this type or the controller has no content view.
// As 0 is not above the wide limit, the orientation then decides the width.
float contentWidthOfHost() {
    auto host = std::dynamic_pointer_cast<host::SBUIController>(
        platform::ClassRegistry::shared().sharedInstance(host::SBUIController::kClassName));
    if (!host || !host->contentView())
        return 0.0f;
    return static_cast<float>(host->contentView()->frame().width);
}

}  // namespace

// A context without an application gets a new one, because the info page calls it without a null
// check.
CardViews::CardViews(WidgetViewsContext context) : context_(std::move(context)) {
    if (!context_.application)
        context_.application = std::make_shared<ui::Application>();
}

CardViews::~CardViews() {
    unloadView();
}

void CardViews::loadPlaceholderView(std::int32_t orientation, float height) {
    const auto& root = context_.root;
    const float content = contentWidthOfHost();
    if (content > kWideContent) {
        width_ = 480.0f;
    } else {
        // A content width of exactly 700 takes the orientation rules too.
        if (orientation == 1)
            width_ = 320.0f;
        if (orientation == 3 || orientation == 4)
            width_ = 480.0f;
        // Other orientations keep a 480 left by an earlier load and turn anything else into 320:
        // orientation 2 gives 320 on a first load, but 480 after a landscape one.
        if (width_ != 480.0f)
            width_ = 320.0f;
    }

    view_ = std::make_shared<ui::View>(ui::Rect{0, 0, width_, height});
    view_->setBackgroundColor(ui::Color::clearColor());

    const ui::Image panel = WidgetResources::backgroundImage(root);
    backgroundView_ = std::make_shared<ui::ImageView>(ui::Rect{2, 0, width_ - 4.0f, height});
    backgroundView_->setImage(panel.stretchableImageWithLeftCapWidth(
        static_cast<int>(std::floor(panel.size().width / 2)),
        static_cast<int>(std::floor(panel.size().height / 2))));
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    view_->addSubview(backgroundView_);
}

void CardViews::loadFullView(std::int32_t orientation, float height) {
    const auto& root = context_.root;
    if (backgroundView_)
        backgroundView_->setHidden(true);

    // Without a root view the frame is empty and the scroll view stays unattached.
    scrollView_ = std::make_shared<ui::ScrollView>(view_ ? view_->frame() : ui::Rect{});
    scrollView_->setBackgroundColor(ui::Color::clearColor());
    scrollView_->setScrollEnabled(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(this);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBounces(true);
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);

    const double w = width_, h = height;
    // Pages start 2 points into their slot and are 4 narrower than it. At a width of 320 they
    // start at 2, 322, 642 and 962, and the content is 1280 wide.
    monthView_ = std::make_shared<DataTrackerView>(ui::Rect{2, 0, w - 4, h}, root);
    scrollView_->addSubview(monthView_);
    weekView_ = std::make_shared<DataTrackerView>(ui::Rect{w + 2, 0, w - 4, h}, root);
    scrollView_->addSubview(weekView_);
    todayView_ = std::make_shared<DataTrackerView>(ui::Rect{2 * w + 2, 0, w - 4, h}, root);
    scrollView_->addSubview(todayView_);
    infoView_ =
        std::make_shared<InfoView>(ui::Rect{3 * w + 2, 0, w - 4, h}, root, context_.application);
    infoView_->setOrient(orientation);
    scrollView_->addSubview(infoView_);

    if (view_)
        view_->addSubview(scrollView_);
    scrollView_->setContentSize({4 * w, h});
}

void CardViews::unloadView() {
    backgroundView_.reset();
    view_.reset();
    monthView_.reset();
    weekView_.reset();
    todayView_.reset();
    infoView_.reset();
    // Others may still hold the scroll view through the accessor, and its delegate is a bare
    // pointer to this object, so the link is cut first.
    if (scrollView_)
        scrollView_->setDelegate(nullptr);
    scrollView_.reset();
}

// Null before the full stage and after unloading, so callers test the result.
DataTrackerView* CardViews::cardView(CardKind card) const {
    switch (card) {
        case CardKind::Month:
            return monthView_.get();
        case CardKind::Week:
            return weekView_.get();
        case CardKind::Today:
            break;
    }
    return todayView_.get();
}

// A card ignores its setters until it has been drawn, and each draw makes blank labels, so figures
// show only from a refresh that follows the draw.
void CardViews::refreshCards(const CardModel& model) {
    // The cards in page order for the signal and the titles, then each
    // card's figures in the model's order, then the bars once more when
    // they show the share left.
    constexpr std::array<CardKind, 3> pages{CardKind::Month, CardKind::Week, CardKind::Today};
    const std::string signal = CardTexts::signalText(model.signalPercent);
    for (const CardKind page : pages) {
        if (DataTrackerView* card = cardView(page))
            card->setSignalStrength(signal);
    }
    for (const CardKind page : pages) {
        // The bundle opened anew for each title, as every lookup does.
        const char* key = model.card(page).titleKey;
        const std::string title = platform::Bundle(context_.root.resolve(WidgetResources::kBundle))
                                      .localizedStringForKey(key, key);
        if (DataTrackerView* card = cardView(page))
            card->setTitle(title);
    }

    for (const CardValues& values : model.cards) {
        DataTrackerView* card = cardView(values.card);
        if (!card)
            continue;
        card->setDownloadText(CardTexts::downloadText(values.downloadMb));
        card->setUploadText(CardTexts::uploadText(values.uploadMb));
        card->setAllTransferText(CardTexts::totalText(values.totalMb, values.shareMb));
        card->setProgress(values.fraction);
    }
    // Has to follow the loop above, as the last fraction set wins: a card with fraction 0.3 and
    // inverse 0.7 ends at 0.7.
    for (const CardValues& values : model.cards) {
        DataTrackerView* card = cardView(values.card);
        if (card && values.inverseFraction)
            card->setProgress(*values.inverseFraction);
    }
}

std::shared_ptr<WidgetViews> makeCardViews(const WidgetViewsContext& context) {
    return std::make_shared<CardViews>(context);
}

}  // namespace quibbet
