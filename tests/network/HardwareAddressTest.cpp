/*
 * Checks the value type for hardware addresses: its text form, what makes two of them equal, and
 * its length limit. Each test builds addresses straight from byte vectors, so no real link is
 * involved.
 */
#include <gtest/gtest.h>

#include <vector>

#include "network/HardwareAddress.h"

namespace {

using platform::HardwareAddress;

TEST(HardwareAddress, printsAsIpLinkDoesAndIsEmptyWithoutBytes) {
    const std::vector<std::uint8_t> mac{0x02, 0x51, 0x42, 0x0a, 0xbc, 0xff};
    EXPECT_EQ(HardwareAddress(mac).text(), "02:51:42:0a:bc:ff");
    // Values below 16 keep a leading zero, so 10 prints as 0a, and a four-byte address is as good
    // as a six-byte one.
    EXPECT_EQ(HardwareAddress(std::vector<std::uint8_t>{10, 1, 2, 3}).text(), "0a:01:02:03");
    EXPECT_TRUE(HardwareAddress().empty());
    EXPECT_EQ(HardwareAddress().text(), "");
    EXPECT_FALSE(HardwareAddress(mac).empty());
}

TEST(HardwareAddress, isEqualOnlyToTheSameBytesOfTheSameLength) {
    const std::vector<std::uint8_t> mac{0x02, 0x51, 0x42, 0x0a, 0xbc, 0x00};
    const std::vector<std::uint8_t> shorter{0x02, 0x51, 0x42, 0x0a, 0xbc};
    const std::vector<std::uint8_t> other{0x02, 0x51, 0x42, 0x0a, 0xbc, 0x01};
    EXPECT_EQ(HardwareAddress(mac), HardwareAddress(mac));
    EXPECT_NE(HardwareAddress(mac), HardwareAddress(shorter)) << "a trailing zero counts";
    EXPECT_NE(HardwareAddress(mac), HardwareAddress(other));
    EXPECT_NE(HardwareAddress(mac), HardwareAddress());
}

TEST(HardwareAddress, longerThanAnyLinksAddressIsTakenAsNone) {
    const std::vector<std::uint8_t> longest(HardwareAddress::kMaxBytes, 0xab);
    // One byte over the limit gives an empty address, not the first kMaxBytes bytes.
    const std::vector<std::uint8_t> tooLong(HardwareAddress::kMaxBytes + 1, 0xab);
    EXPECT_EQ(HardwareAddress(longest).bytes().size(), HardwareAddress::kMaxBytes);
    EXPECT_TRUE(HardwareAddress(tooLong).empty());
}

}  // namespace
