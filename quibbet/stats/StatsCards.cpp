#include "stats/StatsCards.h"

#include <cmath>
#include <cstdio>

#include "core/WidgetBundle.h"
#include "foundation/Bundle.h"

namespace quibbet::stats {

namespace {

template <typename... Args>
std::string format(const char* pattern, Args... args) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

float megabytes(std::int32_t kb) {
    return std::fabs(static_cast<float>(kb) / 1024.0f);
}

CardReport card(const char* key,
                std::string title,
                float down,
                float up,
                float share,
                float fraction) {
    CardReport report;
    report.key = key;
    report.title = std::move(title);
    report.downMb = down;
    report.upMb = up;
    report.totalMb = down + up;
    report.shareMb = share;
    report.fraction = fraction;
    // The bar's own clamp; a fraction that is not a number stays one.
    report.bar = fraction > 1.0f ? 1.0f : fraction < 0.0f ? 0.0f : fraction;
    report.downloadText = format("\u25BC %0.1f MB", static_cast<double>(down));
    report.uploadText = format("\u25B2 %0.1f MB", static_cast<double>(up));
    report.totalText = format("\u2211 %0.1fMB/%0.1f MB", static_cast<double>(down + up),
                              static_cast<double>(share));
    return report;
}

}  // namespace

CardFigures cardFiguresFromRows(const std::vector<DayUsage>& rows,
                                std::int64_t todayKey,
                                std::int64_t weekStartKey,
                                std::int64_t monthStartKey) {
    // SQLite sums in 64 bits and the store reads the first 32 of them.
    std::int64_t weekDown = 0, weekUp = 0, monthDown = 0, monthUp = 0;
    CardFigures kb;
    for (const DayUsage& row : rows) {
        if (row.dayKey == todayKey) {
            kb.todayDown = static_cast<std::int32_t>(row.downKb);
            kb.todayUp = static_cast<std::int32_t>(row.upKb);
        }
        if (row.dayKey >= weekStartKey) {
            weekDown += row.downKb;
            weekUp += row.upKb;
        }
        if (row.dayKey >= monthStartKey) {
            monthDown += row.downKb;
            monthUp += row.upKb;
        }
    }
    kb.weekDown = static_cast<std::int32_t>(weekDown);
    kb.weekUp = static_cast<std::int32_t>(weekUp);
    kb.monthDown = static_cast<std::int32_t>(monthDown);
    kb.monthUp = static_cast<std::int32_t>(monthUp);
    return kb;
}

std::array<CardReport, 3> makeCards(const platform::DeviceRoot& root,
                                    const CardFigures& kb,
                                    float limit,
                                    std::int32_t extraMb,
                                    bool inverseBars) {
    const platform::Bundle bundle(root.resolve(kWidgetBundle));
    auto title = [&](const char* key) { return bundle.localizedStringForKey(key, key); };

    // 32-bit floats throughout, as on the cards.
    const float todayDown = megabytes(kb.todayDown);
    const float todayUp = megabytes(kb.todayUp);
    const float weekDown = megabytes(kb.weekDown);
    const float weekUp = megabytes(kb.weekUp);
    const float monthDown =
        std::fabs(static_cast<float>(kb.monthDown) / 1024.0f + static_cast<float>(extraMb));
    const float monthUp = megabytes(kb.monthUp);

    float todayFraction = ((todayDown + todayUp) / limit) * 30.0f;
    float weekFraction = ((weekDown + weekUp) / limit) * 7.0f;
    float monthFraction = (monthDown + monthUp) / limit;
    if (inverseBars) {
        todayFraction = 1.0f - todayFraction;
        weekFraction = 1.0f - weekFraction;
        monthFraction = 1.0f - monthFraction;
    }
    return {card("month", title("Monthly Stats"), monthDown, monthUp, limit, monthFraction),
            card("week", title("Last 7 Days"), weekDown, weekUp, limit / 7.0f, weekFraction),
            card("today", title("Todays Usage"), todayDown, todayUp, limit / 30.0f, todayFraction)};
}

}  // namespace quibbet::stats
