#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/Date.h"
#include "foundation/DeviceRoot.h"
#include "foundation/PropertyListFileCache.h"
#include "ledger/StoreStatements.h"

namespace quibbet {

class DataController;

// The three cards, in the order of their pages.
enum class CardKind { Month, Week, Today };

// What sets a card apart: the divisor of the monthly limit that is its
// share, the factor of its bar, and whether the month's extra data adds to
// its download.
struct CardRule {
    CardKind card;
    const char* titleKey;
    float shareDivisor;
    float barFactor;
    bool addsMoreData;
};

// In the order the refresh computes and sends them: today, week, month.
// The week's share is a seventh of the month's allowance and the day's a
// thirtieth, whatever the month's length.
inline constexpr std::array<CardRule, 3> kCardRules{{
    {CardKind::Today, "Todays Usage", 30.0f, 30.0f, false},
    {CardKind::Week, "Last 7 Days", 7.0f, 7.0f, false},
    {CardKind::Month, "Monthly Stats", 1.0f, 1.0f, true},
}};

// The settings as the refresh reads them: the limit afresh at every use
// (the file may change between two reads of one tick, and each read sees
// the file of its moment), in kCardRules order.
struct CardSettings {
    struct LimitReads {
        float forShareMb = 0.0f;
        float forBarMb = 0.0f;
        float forInverseBarMb = 0.0f;  // read only with inverse bars
    };
    std::array<LimitReads, 3> limits{};
    std::int32_t moreDataMb = 0;
    bool inverseBars = false;
};

// One card's figures, all 32-bit floats in megabytes.
struct CardValues {
    CardKind card = CardKind::Today;
    const char* titleKey = "";
    float downloadMb = 0.0f;
    float uploadMb = 0.0f;
    float totalMb = 0.0f;
    float shareMb = 0.0f;
    // (total / limit) x bar factor; not clamped (the bar clamps it).
    float fraction = 0.0f;
    // 1 - the fraction, with the limit read once more: with inverse bars
    // the bar shows the share of the allowance that is left.
    std::optional<float> inverseFraction;

    // What the bar ends up showing.
    float barFraction() const { return inverseFraction.value_or(fraction); }
};

// The three cards' figures and the signal, as the refresh sends them.
struct CardModel {
    float signalPercent = 0.0f;
    bool inverseBars = false;
    std::array<CardValues, 3> cards{};  // kCardRules order

    // Header-only, like the rest of what the views module uses of it.
    const CardValues& card(CardKind kind) const {
        for (const CardValues& values : cards) {
            if (values.card == kind)
                return values;
        }
        return cards.front();
    }
};

// The cards' figures from the store's six reads (kilobytes, -1 when
// unreadable) and the settings: kilobytes to megabytes by 1024, absolute
// values (so -1 shows 0.0), the extra data added to the month's download
// before that; all of it 32-bit float arithmetic. Draws nothing, reads
// nothing.
CardModel makeCardModel(const CardFigures& kb, const CardSettings& settings, float signalPercent);

// Reads the settings from the settings file through `settings` in the
// refresh's order: per card its limit for the share and for the bar (the
// month's extra data just before the month's), then "InverseBar", then
// with it on the limit once more per card. Inside the cache's turn (a
// tick), all of them come from the one version of the file the tick read.
CardSettings readCardSettings(platform::PropertyListFileCache& settings);

// The whole refresh's reads and figures: the six store reads on one
// connection for `now` and the billing month that began at `monthStart`,
// then the settings.
CardModel readCardModel(DataController& data,
                        platform::PropertyListFileCache& settings,
                        platform::Date now,
                        platform::Date monthStart,
                        float signalPercent);

}  // namespace quibbet
