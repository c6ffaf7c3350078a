#pragma once

#include <string>

namespace quibbet::stats {

// A chart's value axis from 0 with round steps in one binary unit: 0,
// 500 MiB, 1000 MiB below a GiB; 0, 0.5 GiB, 1 GiB, 1.5 GiB from one on.
struct ChartAxis {
    double unitKb = 1;        // KiB in one unit: 1, 1024 or 1024²
    const char* unit = "KiB";
    double stepKb = 1;        // between two ticks
    int steps = 1;            // ticks above 0; the axis ends at steps × stepKb

    double topKb() const { return stepKb * steps; }
    // The tick `index` steps above 0: "0", "500 MiB", "1.5 GiB".
    std::string tickText(int index) const;
};

// The axis for values up to `largestKb`: at most `mostSteps` steps of 1,
// 2, 2.5 or 5 times a power of ten of the unit that the largest value
// reads best in; the top step at or above the largest value.
ChartAxis chartAxisFor(double largestKb, int mostSteps = 5);

}  // namespace quibbet::stats
