/*
 * Picks a chart's unit and round tick step from its largest value, then turns tick numbers into
 * text in that same unit.
 */
#include "stats/ChartAxis.h"

#include <cmath>
#include <cstdio>

namespace quibbet::stats {

std::string ChartAxis::tickText(int index) const {
    if (index == 0)
        return "0";
    const double value = stepKb * index / unitKb;
    char text[48];
    // Round steps print without trailing zeros: 500, 1.5, 0.25.
    std::snprintf(text, sizeof text, "%.10g %s", std::round(value * 1000.0) / 1000.0, unit);
    return text;
}

ChartAxis chartAxisFor(double largestKb, int mostSteps) {
    ChartAxis axis;
    const double largest = std::isfinite(largestKb) && largestKb > 0 ? largestKb : 0.0;
    if (largest >= 1024.0 * 1024.0) {
        axis.unitKb = 1024.0 * 1024.0;
        axis.unit = "GiB";
    } else if (largest >= 1024.0) {
        axis.unitKb = 1024.0;
        axis.unit = "MiB";
    }
    const double inUnits = largest / axis.unitKb;
    // Zero, negative, NaN and infinite input all end here as one step of 1 KiB, so the axis never
    // has zero height.
    if (!(inUnits > 0)) {
        axis.stepKb = axis.unitKb;
        axis.steps = 1;
        return axis;
    }
    // The smallest round step that spans the value in no more steps than asked.
    double power = std::pow(10.0, std::floor(std::log10(inUnits / mostSteps)));
    for (int attempt = 0; attempt < 4; ++attempt, power *= 10.0)
        for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
            // 1500000 KiB is about 1.43 GiB, so power starts at 0.1; steps of 0.1, 0.2 and 0.25
            // would need 15, 8 and 6, while 0.5 needs 3 and gives a top of 1.5 GiB.
            const double step = factor * power;
            // The small subtraction keeps a value that is an exact multiple of the step from
            // gaining a step through rounding error.
            const double steps = std::ceil(inUnits / step - 1e-9);
            if (steps <= mostSteps) {
                axis.stepKb = step * axis.unitKb;
                axis.steps = static_cast<int>(std::max(steps, 1.0));
                return axis;
            }
        }
    axis.stepKb = inUnits * axis.unitKb;
    return axis;
}

}  // namespace quibbet::stats
