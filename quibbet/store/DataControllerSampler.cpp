#include <array>
#include <string_view>

#include "store/DataController.h"

namespace quibbet {

namespace {

constexpr std::array<std::string_view, 3> kCellularPrefixes = {"pdp_ip", "wwan", "rmnet"};
constexpr std::int32_t kBytesPerKb = 1024;

}  // namespace

bool DataController::isCellularInterfaceName(std::string_view name) {
    for (std::string_view prefix : kCellularPrefixes) {
        if (name.starts_with(prefix))
            return true;
    }
    return false;
}

std::optional<CounterReadings> DataController::sampleDataCounters() const {
    const auto entries = interfaces_->interfaceEntries();
    if (!entries)
        return std::nullopt;

    // The counters are 32 bits wide and wrap; only their sum modulo 2^32
    // matters, read as a signed number.
    std::uint32_t received = 0;
    std::uint32_t sent = 0;
    for (const InterfaceEntry& entry : *entries) {
        if (!entry.isLinkLevel || !isCellularInterfaceName(entry.name))
            continue;
        received += entry.receivedBytes;
        sent += entry.sentBytes;
    }
    // Signed division truncates toward zero: a total just below 2^32 reads 0.
    return CounterReadings{static_cast<std::int32_t>(received) / kBytesPerKb,
                           static_cast<std::int32_t>(sent) / kBytesPerKb};
}

CounterReadings DataController::getDataCounters() const {
    return sampleDataCounters().value_or(CounterReadings{0, 0});
}

std::int32_t DataController::currentDownloadCounter() const {
    return getDataCounters()[0];
}

std::int32_t DataController::currentUploadCounter() const {
    return getDataCounters()[1];
}

}  // namespace quibbet
