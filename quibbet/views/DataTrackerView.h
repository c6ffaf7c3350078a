#pragma once

#include <memory>
#include <string>

#include "foundation/DeviceRoot.h"
#include "ui/Label.h"
#include "ui/View.h"
#include "views/PillGaugeView.h"

namespace quibbet {

// One statistic card: a panel with a title, the signal strength beside its
// icon, a bar for the share of the monthly limit and the download, upload
// and total figures. It builds all of it anew in every draw pass (in the
// compact layout when "SpaceSavingOption" is on at that moment); the six
// setters reach the subviews of the last pass.
class DataTrackerView : public ui::View {
  public:
    DataTrackerView(const ui::Rect& frame, platform::DeviceRoot root);

    std::string className() const override { return "DataTrackerView"; }

    void setTitle(const std::string& text);
    void setDownloadText(const std::string& text);
    void setUploadText(const std::string& text);
    void setAllTransferText(const std::string& text);
    void setProgress(float progress);
    void setSignalStrength(const std::string& text);

    void drawRect(graphics::GraphicsContext& context, const ui::Rect& rect) override;
    // Title, download, upload, total and signal texts and the bar's
    // fraction (four decimals, "nan" for none), tab-separated.
    std::string printLine() const override;

    bool smallVersion() const { return smallVersion_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<PillGaugeView>& progressView() const { return progressView_; }

  private:
    platform::DeviceRoot root_;
    std::shared_ptr<ui::Label> downLabel_;
    std::shared_ptr<ui::Label> upLabel_;
    std::shared_ptr<ui::Label> allLabel_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> signalLabel_;
    bool smallVersion_ = false;
    std::shared_ptr<PillGaugeView> progressView_;
};

}  // namespace quibbet
