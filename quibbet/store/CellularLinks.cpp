/*
 * Tells cellular links from others by running the cheapest tests first: built-in prefixes, then
 * the user's shell patterns, then an exact search of the modems' links.
 */
#include "store/CellularLinks.h"

#include <fnmatch.h>

#include <algorithm>
#include <array>

namespace quibbet {

namespace {

constexpr std::array<std::string_view, 5> kCellularPrefixes = {"pdp_ip", "wwan", "rmnet", "wwp",
                                                               "wwx"};

// The result points into the caller's text, so it must not outlive it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool CellularLinks::isCellularName(std::string_view name) const {
    // Asked for every link at every tick: compared in place (the library's
    // starts_with makes a checked substring of each name first).
    auto startsWith = [&](std::string_view prefix) {
        return name.size() >= prefix.size() &&
               std::char_traits<char>::compare(name.data(), prefix.data(), prefix.size()) == 0;
    };
    if (std::any_of(kCellularPrefixes.begin(), kCellularPrefixes.end(), startsWith))
        return true;
    if (userPatterns_.empty())
        return false;
    // fnmatch needs a terminated string, which a view does not promise; the copy is made only when
    // patterns exist.
    const std::string text(name);
    return std::any_of(userPatterns_.begin(), userPatterns_.end(), [&](const std::string& pattern) {
        // A pattern must match the whole name: "usb" misses "usb0", "usb*" takes it.
        return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
    });
}

bool CellularLinks::isCellular(const InterfaceEntry& link) const {
    // Comes first, so no name or pattern can make such an entry count.
    if (!link.isLinkLevel)
        return false;
    if (link.deviceType == "wwan" || isCellularName(link.name))
        return true;
    return std::find(modemLinks_.begin(), modemLinks_.end(), link.name) != modemLinks_.end();
}

std::vector<std::string> CellularLinks::parsePatterns(std::string_view text) {
    std::vector<std::string> patterns;
    while (!text.empty()) {
        const auto comma = text.find(',');
        // Without a comma, substr(0, npos) takes the rest: "usb0, ,ppp*" gives "usb0" and "ppp*".
        const std::string_view piece = trimmed(text.substr(0, comma));
        if (!piece.empty())
            patterns.emplace_back(piece);
        // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing.
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return patterns;
}

}  // namespace quibbet
