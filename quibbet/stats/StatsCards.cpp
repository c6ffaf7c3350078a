/*
 * Copies the widget's card model into the report's three cards. For each kind, makeCards takes the
 * figures from the model, the title from the bundle's string table and the texts from CardTexts,
 * so the report words its sizes with the same helpers. The string table is built once and serves
 * all three cards.
 */
#include "stats/StatsCards.h"

#include "core/CardTexts.h"
#include "core/WidgetBundle.h"
#include "foundation/Bundle.h"

namespace quibbet::stats {

namespace {

const char* keyOf(CardKind kind) {
    switch (kind) {
        case CardKind::Month:
            return "month";
        case CardKind::Week:
            return "week";
        case CardKind::Today:
            return "today";
    }
    // Reached only by a value outside the enumerators; without a default label a compiler can warn
    // when a new kind has no case.
    return "today";
}

}  // namespace

std::array<CardReport, 3> makeCards(const platform::DeviceRoot& root, const CardModel& model) {
    const platform::StringTable strings = platform::Bundle(root.resolve(kWidgetBundle)).stringTable();
    std::array<CardReport, 3> reports;
    std::size_t next = 0;
    // This order is the order of the result. The list must not outgrow the array, since `next`
    // indexes it unchecked.
    for (const CardKind kind : {CardKind::Month, CardKind::Week, CardKind::Today}) {
        const CardValues& values = model.card(kind);
        CardReport& report = reports[next++];
        report.key = keyOf(kind);
        report.title = strings.localizedStringForKey(values.titleKey, values.titleKey);
        report.downMb = values.downloadMb;
        report.upMb = values.uploadMb;
        report.totalMb = values.totalMb;
        report.shareMb = values.shareMb;
        // Kept unclamped beside `bar`: a fraction of 1.3 stays 1.3 here while the bar stops at
        // 1.0.
        report.fraction = values.barFraction();
        // The bar's own clamp; a fraction that is not a number stays one.
        report.bar = report.fraction > 1.0f   ? 1.0f
                     : report.fraction < 0.0f ? 0.0f
                                              : report.fraction;
        report.downloadText = CardTexts::downloadText(values.downloadMb);
        report.uploadText = CardTexts::uploadText(values.uploadMb);
        report.totalText = CardTexts::totalText(values.totalMb, values.shareMb);
    }
    return reports;
}

}  // namespace quibbet::stats
