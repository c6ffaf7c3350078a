#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One view of a JSON view-tree dump, read back for the tests to look at.
struct DumpedView {
    std::string className;
    std::string name;  // empty for a view without one
    std::vector<double> frame;
    bool hidden = false;
    int autoresizingMask = 0;
    std::optional<std::string> text;
    std::optional<double> progress;
    std::optional<double> risen;  // an action sheet's rise, 0 to 1
    bool hasImageKey = false;
    std::optional<std::string> image;  // empty with hasImageKey: null
    std::vector<double> contentSize;
    std::vector<double> contentOffset;
    std::vector<DumpedView> subviews;

    // This view or the first below it (depth first, back to front) named
    // `wanted`; throws std::out_of_range naming it when there is none, so a
    // test that looks up a missing view fails saying which.
    const DumpedView& findByName(std::string_view wanted) const;
    // The same, or null.
    const DumpedView* findNamed(std::string_view wanted) const;
};

// Parses a dump; throws std::runtime_error on JSON that is not one.
DumpedView parseViewDump(const std::string& json);

}  // namespace testing_support
