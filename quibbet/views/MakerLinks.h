#pragma once

namespace quibbet {

// The addresses the info page opens: the maker's pages and the widget's
// settings pane.
namespace MakerLinks {

inline constexpr const char* kTwitter = "https://twitter.com/vorlanzi";
inline constexpr const char* kWebsite = "https://vorlanzi.com/quibbet";
inline constexpr const char* kSettingsPane = "prefs://com.vorlanzi.quibbetpref";

}  // namespace MakerLinks

}  // namespace quibbet
