#include "store/LinkAccounting.h"

#include "store/LinkTable.h"

namespace quibbet {

std::optional<LinkTick> measureLinkTick(const SqliteConnection& db,
                                        const InterfaceSource& source,
                                        std::array<std::int32_t, 2> summedBaseline) {
    const LinkTableRead stored = readLinkBaseline(db);
    if (stored.status == ReadStatus::Failed)
        return std::nullopt;
    const auto present = source.interfaceEntries();
    if (!present)
        return std::nullopt;
    LinkTick tick;
    tick.stored = stored.found();
    tick.growth = measureLinkGrowth(tick.stored, summedBaseline, source.bootId(), *present);
    return tick;
}

bool storeLinkTick(const SqliteConnection& db, const LinkTick& tick) {
    return storeLinkBaseline(db, tick.stored, tick.growth.baseline);
}

}  // namespace quibbet
