#pragma once

#include <cstdio>
#include <string>

// The texts of the cards, for the views and for anything else that shows a
// card's figures (a status line, a report) the way the widget does. The
// figures are 32-bit floats, widened only for the formatting.
namespace quibbet::CardTexts {

namespace detail {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace detail

// "75%": the signal percentage, a whole number.
inline std::string signalText(float percent) {
    return detail::format("%0.0f%%", static_cast<double>(percent));
}

// "▼ 12.3 MB"
inline std::string downloadText(float mb) {
    return detail::format("\u25BC %0.1f MB", static_cast<double>(mb));
}

// "▲ 12.3 MB"
inline std::string uploadText(float mb) {
    return detail::format("\u25B2 %0.1f MB", static_cast<double>(mb));
}

// "∑ 12.3MB/33.3 MB": the total against the card's share of the limit, no
// blank before the first unit.
inline std::string totalText(float totalMb, float shareMb) {
    return detail::format("\u2211 %0.1fMB/%0.1f MB", static_cast<double>(totalMb),
                          static_cast<double>(shareMb));
}

}  // namespace quibbet::CardTexts
