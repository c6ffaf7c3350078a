#include "views/CardViews.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "store/DataController.h"
#include "store/QuibbetSettings.h"
#include "views/WidgetResources.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "host/SBUIController.h"
#include "ui/Application.h"

namespace quibbet {

namespace {

constexpr float kWideContent = 700.0f;

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

std::string downloadText(float mb) {
    return format("\u25BC %0.1f MB", static_cast<double>(mb));
}
std::string uploadText(float mb) {
    return format("\u25B2 %0.1f MB", static_cast<double>(mb));
}
std::string totalText(float totalMb, float shareMb) {
    return format("\u2211 %0.1fMB/%0.1f MB", static_cast<double>(totalMb),
                  static_cast<double>(shareMb));
}
float megabytes(std::int32_t kb) {
    return std::fabs(static_cast<float>(kb) / 1024.0f);
}

float contentWidthOfHost() {
    auto host = std::dynamic_pointer_cast<host::SBUIController>(
        platform::ClassRegistry::shared().sharedInstance(host::SBUIController::kClassName));
    if (!host || !host->contentView())
        return 0.0f;
    return static_cast<float>(host->contentView()->frame().width);
}

}  // namespace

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
        if (width_ != 480.0f)
            width_ = 320.0f;
    }

    view_ = std::make_shared<ui::View>(ui::Rect{0, 0, width_, height});
    view_->setName("widget");
    view_->setBackgroundColor(ui::Color::clearColor());

    const ui::Image panel = WidgetResources::backgroundImage(root);
    backgroundView_ = std::make_shared<ui::ImageView>(ui::Rect{2, 0, width_ - 4.0f, height});
    backgroundView_->setImage(panel.stretchableImageWithLeftCapWidth(
        static_cast<int>(std::floor(panel.size().width / 2)),
        static_cast<int>(std::floor(panel.size().height / 2))));
    backgroundView_->setName("panel");
    backgroundView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    view_->addSubview(backgroundView_);
}

void CardViews::loadFullView(std::int32_t orientation, float height) {
    const auto& root = context_.root;
    if (backgroundView_)
        backgroundView_->setHidden(true);

    scrollView_ = std::make_shared<ui::ScrollView>(view_ ? view_->frame() : ui::Rect{});
    scrollView_->setName("pages");
    scrollView_->setBackgroundColor(ui::Color::clearColor());
    scrollView_->setScrollEnabled(true);
    scrollView_->setPagingEnabled(true);
    scrollView_->setDelegate(this);
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBounces(true);
    scrollView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);

    const double w = width_, h = height;
    monthView_ = std::make_shared<DataTrackerView>(ui::Rect{2, 0, w - 4, h}, root);
    monthView_->setName("monthCard");
    scrollView_->addSubview(monthView_);
    weekView_ = std::make_shared<DataTrackerView>(ui::Rect{w + 2, 0, w - 4, h}, root);
    weekView_->setName("weekCard");
    scrollView_->addSubview(weekView_);
    todayView_ = std::make_shared<DataTrackerView>(ui::Rect{2 * w + 2, 0, w - 4, h}, root);
    todayView_->setName("todayCard");
    scrollView_->addSubview(todayView_);
    infoView_ =
        std::make_shared<InfoView>(ui::Rect{3 * w + 2, 0, w - 4, h}, root, context_.application);
    infoView_->setName("infoPage");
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
    if (scrollView_)
        scrollView_->setDelegate(nullptr);
    scrollView_.reset();
}

void CardViews::refreshCards(float signalPercent, platform::Date billingMonthStart) {
    DataController& data = *context_.data;
    const auto& root = context_.root;
    const std::array<DataTrackerView*, 3> cards{monthView_.get(), weekView_.get(),
                                                todayView_.get()};
    auto each = [&](auto&& send) {
        for (DataTrackerView* card : cards)
            if (card)
                send(*card);
    };

    const std::string signal = format("%0.0f%%", static_cast<double>(signalPercent));
    each([&](DataTrackerView& card) { card.setSignalStrength(signal); });

    const char* titles[] = {"Monthly Stats", "Last 7 Days", "Todays Usage"};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string title = platform::Bundle(root.resolve(WidgetResources::kBundle))
                                      .localizedStringForKey(titles[i], titles[i]);
        if (cards[i])
            cards[i]->setTitle(title);
    }

    // All of it in 32-bit floats, widened only for the texts.
    const CardFigures kb = data.readCardFigures(context_.clock->now(), billingMonthStart);
    const float todayDown = megabytes(kb.todayDown);
    const float todayUp = megabytes(kb.todayUp);
    float limit = data.getMonthLimit();
    if (todayView_) {
        todayView_->setDownloadText(downloadText(todayDown));
        todayView_->setUploadText(uploadText(todayUp));
        todayView_->setAllTransferText(totalText(todayDown + todayUp, limit / 30.0f));
    }
    limit = data.getMonthLimit();
    if (todayView_)
        todayView_->setProgress(((todayDown + todayUp) / limit) * 30.0f);

    const float weekDown = megabytes(kb.weekDown);
    const float weekUp = megabytes(kb.weekUp);
    limit = data.getMonthLimit();
    if (weekView_) {
        weekView_->setDownloadText(downloadText(weekDown));
        weekView_->setUploadText(uploadText(weekUp));
        weekView_->setAllTransferText(totalText(weekDown + weekUp, limit / 7.0f));
    }
    limit = data.getMonthLimit();
    if (weekView_)
        weekView_->setProgress(((weekDown + weekUp) / limit) * 7.0f);

    const std::int32_t moreData = data.getMoreData();
    const float monthDown =
        std::fabs(static_cast<float>(kb.monthDown) / 1024.0f + static_cast<float>(moreData));
    const float monthUp = megabytes(kb.monthUp);
    limit = data.getMonthLimit();
    if (monthView_) {
        monthView_->setDownloadText(downloadText(monthDown));
        monthView_->setUploadText(uploadText(monthUp));
        monthView_->setAllTransferText(totalText(monthDown + monthUp, limit));
    }
    limit = data.getMonthLimit();
    if (monthView_)
        monthView_->setProgress((monthDown + monthUp) / limit);

    if (QuibbetSettings::flagForKey(root, QuibbetSettings::kInverseBarKey)) {
        // The share that is left, with the limit read again for each card.
        if (todayView_)
            todayView_->setProgress(1.0f - ((todayDown + todayUp) / data.getMonthLimit()) * 30.0f);
        if (weekView_)
            weekView_->setProgress(1.0f - ((weekDown + weekUp) / data.getMonthLimit()) * 7.0f);
        if (monthView_)
            monthView_->setProgress(1.0f - (monthDown + monthUp) / data.getMonthLimit());
    }
}

std::shared_ptr<WidgetViews> makeCardViews(const WidgetViewsContext& context) {
    return std::make_shared<CardViews>(context);
}

}  // namespace quibbet
