#pragma once

#include <string>

#include "Font.h"
#include "View.h"

namespace ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// One or more lines of text, laid out with Pango: word-wrapped up to its
// number of lines (0: as many as fit) and cut with an ellipsis at the end.
// The text stands vertically centred in the frame, like the phone's labels.
class Label : public View {
  public:
    explicit Label(const Rect& frame = {});

    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    const Color& shadowColor() const { return shadowColor_; }
    void setShadowColor(const Color& color);
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size offset);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);

    void renderContents(cairo_t* cr, double scale) override;
    void dumpProperties(DumpWriter& writer) const override;

  private:
    std::string text_;
    Font font_ = Font::systemFontOfSize(17);
    Color textColor_ = Color::blackColor();
    Color shadowColor_ = Color::clearColor();
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    int numberOfLines_ = 1;
};

}  // namespace ui
