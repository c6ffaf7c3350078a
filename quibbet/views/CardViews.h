#pragma once

#include <memory>

#include "core/WidgetViews.h"
#include "ui/ImageView.h"
#include "ui/ScrollView.h"
#include "views/DataTrackerView.h"
#include "views/InfoView.h"

namespace quibbet {

// The widget's views: a root view with the background panel while it is a
// placeholder, then a paging scroll view with the month, week and today
// cards and the info page side by side, one page width each.
class CardViews final : public WidgetViews, public ui::ScrollViewDelegate {
  public:
    explicit CardViews(WidgetViewsContext context);
    ~CardViews() override;

    std::shared_ptr<ui::View> view() override { return view_; }
    void loadPlaceholderView(std::int32_t orientation, float height) override;
    void loadFullView(std::int32_t orientation, float height) override;
    void unloadView() override;
    void refreshCards(const CardModel& model) override;

    float pageWidth() const { return width_; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return backgroundView_; }
    const std::shared_ptr<DataTrackerView>& monthView() const { return monthView_; }
    const std::shared_ptr<DataTrackerView>& weekView() const { return weekView_; }
    const std::shared_ptr<DataTrackerView>& todayView() const { return todayView_; }
    const std::shared_ptr<InfoView>& infoView() const { return infoView_; }

  private:
    DataTrackerView* cardView(CardKind card) const;

    WidgetViewsContext context_;
    std::shared_ptr<ui::View> view_;
    std::shared_ptr<ui::ImageView> backgroundView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<DataTrackerView> monthView_;
    std::shared_ptr<DataTrackerView> weekView_;
    std::shared_ptr<DataTrackerView> todayView_;
    std::shared_ptr<InfoView> infoView_;
    float width_ = 0.0f;
};

// The view half made in this very program (the views module and tests).
std::shared_ptr<WidgetViews> makeCardViews(const WidgetViewsContext& context);

}  // namespace quibbet
