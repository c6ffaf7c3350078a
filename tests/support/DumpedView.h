#pragma once

#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// One view of a JSON view-tree dump, read back for the tests to look at.
struct DumpedView {
    std::string className;
    std::vector<double> frame;
    bool hidden = false;
    int autoresizingMask = 0;
    std::optional<std::string> text;
    std::optional<double> progress;
    bool hasImageKey = false;
    std::optional<std::string> image;  // empty with hasImageKey: null
    std::vector<double> contentSize;
    std::vector<double> contentOffset;
    std::vector<DumpedView> subviews;
};

// Parses a dump; throws std::runtime_error on JSON that is not one.
DumpedView parseViewDump(const std::string& json);

}  // namespace testing_support
