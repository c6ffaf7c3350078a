#pragma once

#include <cstdint>
#include <limits>

namespace quibbet {

// Traffic in whole kilobytes (1024 bytes), received (down) and sent (up):
// the one type for a quantity of usage from the kernel's counters to the
// cards and reports. Sums saturate at the 64-bit range instead of wrapping,
// so a damaged row can make a figure too large but never negative.
struct Traffic {
    std::int64_t downKb = 0;
    std::int64_t upKb = 0;

    static constexpr std::int64_t kBytesPerKb = 1024;

    std::int64_t totalKb() const { return saturatingAdd(downKb, upKb); }
    std::int64_t downBytes() const { return kbToBytes(downKb); }
    std::int64_t upBytes() const { return kbToBytes(upKb); }
    std::int64_t totalBytes() const { return kbToBytes(totalKb()); }
    bool isZero() const { return downKb == 0 && upKb == 0; }

    Traffic& operator+=(const Traffic& other) {
        downKb = saturatingAdd(downKb, other.downKb);
        upKb = saturatingAdd(upKb, other.upKb);
        return *this;
    }
    friend Traffic operator+(Traffic a, const Traffic& b) { return a += b; }
    bool operator==(const Traffic&) const = default;

    static std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
        std::int64_t sum = 0;
        if (!__builtin_add_overflow(a, b, &sum))
            return sum;
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    static std::int64_t kbToBytes(std::int64_t kb) {
        std::int64_t bytes = 0;
        if (!__builtin_mul_overflow(kb, kBytesPerKb, &bytes))
            return bytes;
        return kb > 0 ? std::numeric_limits<std::int64_t>::max()
                      : std::numeric_limits<std::int64_t>::min();
    }
};

}  // namespace quibbet
