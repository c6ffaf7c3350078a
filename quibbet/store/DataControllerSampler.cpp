#include "store/DataController.h"
#include "store/LinkGrowth.h"

namespace quibbet {

std::optional<CounterReadings> DataController::sampleDataCounters() const {
    const auto entries = interfaces_->interfaceEntries();
    if (!entries)
        return std::nullopt;

    // The kernel's counters are 64 bits wide. The readings keep the 32-bit
    // kilobytes that the baseline is stored in: the summed total's kilobytes
    // modulo 2^32, whose differences are exact across a wrap. A link on top
    // of another counted link adds nothing of its own.
    const std::vector<bool> counted = countedLinks(*entries, cellularLinks());
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        if (!counted[i])
            continue;
        received += (*entries)[i].receivedBytes;
        sent += (*entries)[i].sentBytes;
    }
    return CounterReadings{readingKb(received), readingKb(sent)};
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
