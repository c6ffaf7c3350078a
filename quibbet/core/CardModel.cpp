/*
 * Turns the store's kilobyte figures and the settings into the megabyte values, shares and bar
 * fractions of the three cards. readCardModel takes the store's figures first, then the settings,
 * and hands both to makeCardModel, which only calculates. Both loops run over kCardRules, so one
 * index means the same card in the rules, in settings.limits and in model.cards; reordering one of
 * them alone would mix up the cards.
 */
#include "core/CardModel.h"

#include <cmath>

#include "store/DataController.h"
#include "store/QuibbetSettings.h"

namespace quibbet {

namespace {

struct Kilobytes {
    std::int32_t down;
    std::int32_t up;
};

// Month leaves the switch by its break, so the final return serves it and no path ends without a
// value.
Kilobytes figuresOf(const CardFigures& kb, CardKind card) {
    switch (card) {
        case CardKind::Today:
            return {kb.todayDown, kb.todayUp};
        case CardKind::Week:
            return {kb.weekDown, kb.weekUp};
        case CardKind::Month:
            break;
    }
    return {kb.monthDown, kb.monthUp};
}

float megabytes(std::int32_t kb) {
    return std::fabs(static_cast<float>(kb) / 1024.0f);
}

}  // namespace

CardModel makeCardModel(const CardFigures& kb, const CardSettings& settings, float signalPercent) {
    CardModel model;
    model.signalPercent = signalPercent;
    model.inverseBars = settings.inverseBars;
    for (std::size_t i = 0; i < kCardRules.size(); ++i) {
        const CardRule& rule = kCardRules[i];
        const CardSettings::LimitReads& limit = settings.limits[i];
        const Kilobytes figures = figuresOf(kb, rule.card);
        CardValues& card = model.cards[i];
        card.card = rule.card;
        card.titleKey = rule.titleKey;
        // The extra data is in megabytes already; the sign goes after it.
        card.downloadMb = rule.addsMoreData ? std::fabs(static_cast<float>(figures.down) / 1024.0f +
                                                        static_cast<float>(settings.moreDataMb))
                                            : megabytes(figures.down);
        card.uploadMb = megabytes(figures.up);
        card.totalMb = card.downloadMb + card.uploadMb;
        // With a limit of 1000 MB the day's share is 1000 / 30, about 33.3 MB, and the month's is
        // the full 1000.
        card.shareMb = limit.forShareMb / rule.shareDivisor;
        // The quotient first, then the product, as 32-bit operations.
        card.fraction = (card.totalMb / limit.forBarMb) * rule.barFactor;
        // A day's total of 5 MB against a limit of 600 MB gives 5 / 600 x 30 = 0.25, so the
        // inverse bar shows 0.75. Without inverse bars the optional stays empty and barFraction()
        // falls back to the plain fraction.
        if (settings.inverseBars)
            card.inverseFraction = 1.0f - (card.totalMb / limit.forInverseBarMb) * rule.barFactor;
    }
    return model;
}

CardSettings readCardSettings(platform::PropertyListFileCache& file) {
    namespace qs = QuibbetSettings;
    // A lambda and not a stored value, because each use has to ask the cache again.
    auto limitMb = [&] { return static_cast<float>(qs::integerForKey(file, qs::kMonthlyLimitKey)); };
    CardSettings settings;
    for (std::size_t i = 0; i < kCardRules.size(); ++i) {
        if (kCardRules[i].addsMoreData)
            settings.moreDataMb = qs::integerForKey(file, qs::kMoreDataKey);
        settings.limits[i].forShareMb = limitMb();
        settings.limits[i].forBarMb = limitMb();
    }
    settings.inverseBars = qs::flagForKey(file, qs::kInverseBarKey);
    // With inverse bars off these limits stay 0, which is harmless as makeCardModel does not
    // divide by them then.
    if (settings.inverseBars) {
        for (CardSettings::LimitReads& limit : settings.limits)
            limit.forInverseBarMb = limitMb();
    }
    return settings;
}

CardModel readCardModel(DataController& data,
                        platform::PropertyListFileCache& settings,
                        platform::Date now,
                        platform::Date monthStart,
                        float signalPercent) {
    const CardFigures kb = data.readCardFigures(now, monthStart);
    return makeCardModel(kb, readCardSettings(settings), signalPercent);
}

}  // namespace quibbet
