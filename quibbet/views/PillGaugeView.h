#pragma once

#include "ui/View.h"

namespace quibbet {

// A fraction from 0 to 1 as a horizontal capsule: a stroked outline, a track
// in the empty colour and a fill from the track's left end.
class PillGaugeView : public ui::View {
  public:
    static constexpr double kBarHeight = 22.0;

    explicit PillGaugeView(const ui::Rect& frame = {});

    std::string className() const override { return "PillGaugeView"; }

    float progress() const { return progress_; }
    // Clamps to 0…1 (a NaN passes and then draws no fill) and redraws.
    void setProgress(float progress);

    const ui::Color& innerColor() const { return innerColor_; }
    void setInnerColor(const ui::Color& color) { innerColor_ = color; }
    const ui::Color& outerColor() const { return outerColor_; }
    void setOuterColor(const ui::Color& color) { outerColor_ = color; }
    const ui::Color& emptyColor() const { return emptyColor_; }
    void setEmptyColor(const ui::Color& color) { emptyColor_ = color; }

    // The height given is the height drawn.
    void setFrame(const ui::Rect& frame) override;
    // Always 22 high.
    void setBounds(const ui::Rect& bounds) override;

    void drawRect(graphics::GraphicsContext& context, const ui::Rect& rect) override;
    void dumpProperties(ui::DumpWriter& writer) const override;

    // The capsule path on `rect`: half circles of radius `radius` at both ends.
    static void addCapsulePath(graphics::GraphicsContext& context,
                               const ui::Rect& rect,
                               double radius);

  private:
    float progress_ = 0.0f;
    ui::Color innerColor_;
    ui::Color outerColor_;
    ui::Color emptyColor_;
};

}  // namespace quibbet
