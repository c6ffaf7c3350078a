/*
 * Checks the signal reader, which loads a telephony library from the device root and turns its raw
 * reading into a percentage of the strongest reading seen so far. That maximum is kept in the
 * host's defaults under signalMax. The tests copy a small library to the expected path, pass the
 * raw value to it in an environment variable and get its call count back in another. The library
 * has to be installed before a reading, or the reader gives 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "TestDeviceRoot.h"
#include "core/SignalStrengthReader.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTelephonyPath =
    "/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony";

class SignalStrengthTest : public ::testing::Test {
  protected:
    // The environment belongs to the whole process, so a value or call count left by an earlier
    // test would spoil this one.
    void SetUp() override {
        ::unsetenv("QUIBBET_TEST_SIGNAL_CALLS");
        ::unsetenv("QUIBBET_TEST_SIGNAL");
    }
    // Puts one of the test libraries where the widget loads telephony from.
    void installTelephony(const char* library) {
        const auto target = root_.resolve(kTelephonyPath);
        // copy_file reports an error when the target exists, so an earlier library is removed
        // first.
        fs::remove(target);
        fs::create_directories(target.parent_path());
        fs::copy_file(library, target);
    }
    void setRawSignal(int value) {
        ::setenv("QUIBBET_TEST_SIGNAL", std::to_string(value).c_str(), 1);
    }
    int libraryCalls() const {
        const char* calls = std::getenv("QUIBBET_TEST_SIGNAL_CALLS");
        return calls ? std::atoi(calls) : 0;
    }

    testing_support::TestDeviceRoot root_{false};
    std::shared_ptr<platform::UserDefaults> defaults_ =
        std::make_shared<platform::UserDefaults>(root_.resolve("/host-defaults.plist"));
    // Built from root_ and defaults_, so it must stay declared after both of them.
    quibbet::SignalStrengthReader reader_{root_.device(), defaults_};
};

struct ReadingCase {
    const char* name;
    int storedMax;  // 0: none stored
    int raw;
    float percent;
    int maxAfter;  // 0: still none stored
};

// The percentage is raw × 100 / maximum with the fraction cut off: 59 of 60 is 98.3 and gives 98.
// A stronger reading becomes the maximum before the division, so 61 over a stored 60 gives 100 and
// not 101. A negative reading gives 0 and leaves the maximum alone.
class SignalPercentage : public SignalStrengthTest,
                         public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(SignalPercentage, isTheReadingAsACutShareOfTheStrongestSeen) {
    const ReadingCase& c = GetParam();
    installTelephony(QUIBBET_TEST_TELEPHONY);
    // With 0 the key is left out altogether, so the case starts from defaults without a maximum.
    if (c.storedMax)
        defaults_->setInteger(c.storedMax, "signalMax");
    setRawSignal(c.raw);
    EXPECT_EQ(reader_.readPercentage(), c.percent);
    EXPECT_EQ(defaults_->integerForKey("signalMax"), c.maxAfter);
    EXPECT_EQ(libraryCalls(), 1);
}

INSTANTIATE_TEST_SUITE_P(Readings,
                         SignalPercentage,
                         ::testing::Values(ReadingCase{"firstReading", 0, 60, 100.0f, 60},
                                           ReadingCase{"threeQuarters", 60, 45, 75.0f, 60},
                                           ReadingCase{"cutNotRounded", 60, 59, 98.0f, 60},
                                           ReadingCase{"strongerRaisesTheMaximum", 60, 61, 100.0f,
                                                       61},
                                           ReadingCase{"negativeIsNoSignal", 60, -3, 0.0f, 60},
                                           ReadingCase{"zeroWithoutMaximum", 0, 0, 0.0f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SignalStrengthTest, zeroWithoutMaximumWritesNothing) {
    installTelephony(QUIBBET_TEST_TELEPHONY);
    setRawSignal(0);
    reader_.readPercentage();
    // The reading must leave nothing to save: had it stored even a 0, synchronising could have
    // created the file.
    ASSERT_TRUE(defaults_->synchronize());
    EXPECT_FALSE(fs::exists(defaults_->file()));
}

TEST_F(SignalStrengthTest, theMaximumIsNotSynchronisedByTheReader) {
    installTelephony(QUIBBET_TEST_TELEPHONY);
    setRawSignal(70);
    reader_.readPercentage();
    EXPECT_FALSE(fs::exists(defaults_->file()));
    // A second UserDefaults object sees only what is on disk, so the 70 is not there yet. Whoever
    // calls the reader has to synchronise for the maximum to outlast the process.
    EXPECT_EQ(platform::UserDefaults(defaults_->file()).integerForKey("signalMax"), 0);
}

TEST_F(SignalStrengthTest, aMissingLibraryOrFunctionReadsZero) {
    setRawSignal(60);
    EXPECT_EQ(reader_.getSignalStrength(), 0) << "no library";
    // This library loads but lacks the function, so the second step fails at the lookup and not at
    // the load.
    installTelephony(QUIBBET_TEST_TELEPHONY_NO_SYMBOL);
    EXPECT_EQ(reader_.getSignalStrength(), 0) << "no function";
    EXPECT_EQ(reader_.readPercentage(), 0.0f);
    EXPECT_EQ(defaults_->integerForKey("signalMax"), 0);
}

TEST_F(SignalStrengthTest, theLibraryIsAskedAfreshAtEveryReading) {
    installTelephony(QUIBBET_TEST_TELEPHONY);
    setRawSignal(30);
    EXPECT_EQ(reader_.getSignalStrength(), 30);
    setRawSignal(55);
    EXPECT_EQ(reader_.getSignalStrength(), 55);
    // Two readings make two calls, so no value is kept between them.
    EXPECT_EQ(libraryCalls(), 2);
}

TEST_F(SignalStrengthTest, aDamagedNegativeMaximumGivesZeroNotADivisionFault) {
    installTelephony(QUIBBET_TEST_TELEPHONY);
    defaults_->setInteger(-1, "signalMax");
    // With a raw value of 0 the reading does not replace the -1, so the reader has to deal with a
    // maximum below zero.
    setRawSignal(0);
    EXPECT_EQ(reader_.readPercentage(), 0.0f);
}

struct DamagedMaximumCase {
    const char* name;
    // 64 bits wide, because the defaults can hold numbers that do not fit the reader's 32-bit
    // range.
    std::int64_t storedMax;
    int raw;
    float percent;
    std::int64_t maxAfter;
};

class DamagedSignalMaximum : public SignalStrengthTest,
                             public ::testing::WithParamInterface<DamagedMaximumCase> {};

TEST_P(DamagedSignalMaximum, countsAsNoneStoredAndNeverGivesMoreThanAHundred) {
    const DamagedMaximumCase& c = GetParam();
    installTelephony(QUIBBET_TEST_TELEPHONY);
    defaults_->setInteger(c.storedMax, "signalMax");
    setRawSignal(c.raw);
    EXPECT_EQ(reader_.readPercentage(), c.percent);
    EXPECT_EQ(defaults_->integerForKey("signalMax"), c.maxAfter);
}

// Cut to 32 bits, 2^32 + 5 would become 5, and a reading of 50 would give 1000 percent. Such a
// maximum counts as none, so the reading replaces it and gives 100, but a reading of 0 replaces
// nothing. INT32_MAX is the largest value still accepted: 50 × 100 / 2147483647 is cut to 0 and
// the maximum stays.
INSTANTIATE_TEST_SUITE_P(
    Maxima,
    DamagedSignalMaximum,
    ::testing::Values(DamagedMaximumCase{"beyond32BitsIsReplacedByTheReading", (1LL << 32) + 5, 50,
                                         100.0f, 50},
                      DamagedMaximumCase{"beyond32BitsWithoutSignalStays", (1LL << 32) + 5, 0, 0.0f,
                                         (1LL << 32) + 5},
                      DamagedMaximumCase{"justBeyond32BitsSigned", 1LL << 31, 7, 100.0f, 7},
                      DamagedMaximumCase{"hugeIsReplaced", INT64_MAX, 21, 100.0f, 21},
                      DamagedMaximumCase{"negativeIsReplaced", -7, 40, 100.0f, 40},
                      DamagedMaximumCase{"largestInRangeIsKept", INT32_MAX, 50, 0.0f, INT32_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
