/*
 * Checks how values stored in property lists read back as integers, and that damaged input gives
 * no dictionary instead of a crash. The integer tests build a node with libplist, write it to a
 * file in a temporary root, read it again and convert it, once for XML and once for binary. The
 * damage tests feed the same reader missing, cut and random files. In both, PlistPtr owns the top
 * node and frees the tree, while dictionaryValue hands out pointers into it that must not outlive
 * it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "TestDeviceRoot.h"
#include "TextFile.h"
#include "foundation/Bundle.h"
#include "foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using platform::PlistFormat;
using platform::PlistPtr;

// Builds a value to store; each case makes its own node.
using Maker = plist_t (*)();

// The expected number is the same for both formats, so a case whose value changed on its way
// through either one would fail there.
struct IntCase {
    const char* name;
    // A function and not a finished node, because the dictionary takes ownership of what it is
    // given: each of the two runs of a case needs a node of its own.
    Maker make;
    std::int32_t expected;
};

// Runs each pair of case and format: 18 cases in 2 formats are 36 tests.
class IntValueInBothFormats : public ::testing::TestWithParam<std::tuple<IntCase, PlistFormat>> {
  protected:
    testing_support::TestDeviceRoot root_{false};
};

TEST_P(IntValueInBothFormats, storedValuesReadBackByTheIntegerRule) {
    const auto& [c, format] = GetParam();
    PlistPtr dict(plist_new_dict());
    // From here the dictionary owns the new node, so it is not freed separately.
    plist_dict_set_item(static_cast<plist_t>(dict.get()), "value", c.make());
    const auto file = root_.path() / "values.plist";
    ASSERT_TRUE(platform::writePropertyListFile(file, static_cast<plist_t>(dict.get()), format));

    const PlistPtr read = platform::readPropertyListDictionary(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(
        platform::intValueOf(platform::dictionaryValue(static_cast<plist_t>(read.get()), "value")),
        c.expected);
}

// Integers wrap while reals and text saturate: 2^32 + 5 keeps its low 32 bits and reads 5, but
// 1e20 stops at 2147483647. The negative integer is stored as 2^64 - 1500, whose low 32 bits are
// -1500 again. Text is read like a number at its start: blanks and a sign are accepted, and
// reading stops at the first character that is no digit, so "+17.5" gives 17. Kinds with no number
// in them give 0.
INSTANTIATE_TEST_SUITE_P(
    Values,
    IntValueInBothFormats,
    ::testing::Combine(
        ::testing::Values(
            IntCase{"integer", [] { return plist_new_uint(750); }, 750},
            IntCase{"negativeInteger",
                    [] { return plist_new_uint(static_cast<std::uint64_t>(-1500LL)); }, -1500},
            // Beyond 32 bits only the low 32 bits stay: 2^32 + 5 reads 5.
            IntCase{"wideInteger", [] { return plist_new_uint((1ULL << 32) + 5); }, 5},
            IntCase{"wideIntegerWithSignBit", [] { return plist_new_uint(0xFFFFFFFFULL); }, -1},
            IntCase{"realTruncates", [] { return plist_new_real(1000.9); }, 1000},
            IntCase{"negativeRealTruncatesTowardZero", [] { return plist_new_real(-7.9); }, -7},
            IntCase{"hugeRealSaturates", [] { return plist_new_real(1e20); }, 2147483647},
            IntCase{"true", [] { return plist_new_bool(1); }, 1},
            IntCase{"false", [] { return plist_new_bool(0); }, 0},
            IntCase{"text", [] { return plist_new_string("750"); }, 750},
            IntCase{"textWithBlanksAndSign", [] { return plist_new_string("  \t-42abc"); }, -42},
            IntCase{"textWithPlus", [] { return plist_new_string("+17.5"); }, 17},
            IntCase{"textWithoutDigits", [] { return plist_new_string("many"); }, 0},
            IntCase{"hugeTextSaturates", [] { return plist_new_string("99999999999999999999999"); },
                    2147483647},
            IntCase{"array", [] { return plist_new_array(); }, 0},
            IntCase{"dictionary", [] { return plist_new_dict(); }, 0},
            IntCase{"date", [] { return plist_new_date(1000, 0); }, 0},
            IntCase{"data", [] { return plist_new_data("\x01\x02", 2); }, 0}),
        ::testing::Values(PlistFormat::Xml, PlistFormat::Binary)),
    [](const auto& info) {
        // The format is part of the name because gtest needs a unique one for each instance, made
        // of letters, digits and underscores.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == PlistFormat::Xml ? "Xml" : "Binary");
    });

// Null passes through both calls, so a lookup can be nested in a conversion without a check
// between them: no dictionary or no key ends as 0.
TEST(PropertyList, aMissingKeyOrNoDictionaryReadsZero) {
    EXPECT_EQ(platform::intValueOf(nullptr), 0);
    EXPECT_EQ(platform::dictionaryValue(nullptr, "MonthlyLimit"), nullptr);
    PlistPtr array(plist_new_array());
    EXPECT_EQ(platform::dictionaryValue(static_cast<plist_t>(array.get()), "x"), nullptr);
}

class DamagedFiles : public ::testing::Test {
  protected:
    // Reuses one file name and truncates it, so each call replaces the bytes of the last. The
    // stream is a temporary and closes at the end of its statement, which puts the bytes in the
    // file before the path is returned.
    fs::path write(const std::string& bytes) {
        const auto file = root_.path() / "damaged.plist";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return file;
    }
    // Goes through the real writer, so the cuts below are made in the bytes the platform itself
    // produces.
    std::string validBytes(PlistFormat format) {
        PlistPtr dict(plist_new_dict());
        plist_dict_set_item(static_cast<plist_t>(dict.get()), "MonthlyLimit", plist_new_uint(1000));
        plist_dict_set_item(static_cast<plist_t>(dict.get()), "Name", plist_new_string("quibbet"));
        const auto file = root_.path() / "valid.plist";
        platform::writePropertyListFile(file, static_cast<plist_t>(dict.get()), format);
        return testing_support::contentsOf(file);
    }
    testing_support::TestDeviceRoot root_{false};
};

TEST_F(DamagedFiles, giveNoDictionaryAndNeverCrash) {
    EXPECT_FALSE(platform::readPropertyListDictionary(root_.path() / "missing.plist"));
    EXPECT_FALSE(platform::readPropertyListDictionary(write("")));
    EXPECT_FALSE(platform::readPropertyListDictionary(root_.path())) << "a folder";
    EXPECT_FALSE(platform::readPropertyListDictionary(write("<plist><array/></plist>")))
        << "not a dictionary at the top";

    for (const auto format : {PlistFormat::Xml, PlistFormat::Binary}) {
        const std::string valid = validBytes(format);
        // The whole file must read first; otherwise the refusals below would prove nothing about
        // the cuts.
        ASSERT_TRUE(platform::readPropertyListDictionary(write(valid)));
        // Starts at 1 because the empty file was tried above, and stays below the full size. In
        // the binary format the second cut, at 8, leaves just the header.
        for (std::size_t cut = 1; cut < valid.size(); cut += 7)
            EXPECT_FALSE(platform::readPropertyListDictionary(write(valid.substr(0, cut))))
                << "cut at " << cut;
    }

    // A fixed seed gives the same 200 inputs on each run, so a failure can be repeated.
    std::mt19937 random(20261218);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(1 + random() % 600, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        // Odd rounds get the binary header so that the bytes reach the binary parser. A buffer
        // shorter than 8 grows to hold it: 3 random bytes become the 8 of the header.
        if (round % 2)
            bytes.replace(0, std::min<std::size_t>(8, bytes.size()), "bplist00");
        platform::readPropertyListDictionary(write(bytes));  // must return, whatever it gives
    }
}

// Found by fuzzing: a binary list whose strings hold NUL bytes made
// libplist's string getter abort the process.
TEST(PropertyList, aStringWithANulByteIsReadNotFatal) {
    const auto file = std::filesystem::path(QUIBBET_REGRESSIONS_DIR) / "string-with-nul.bplist";
    const PlistPtr dict = platform::readPropertyListDictionary(file);
    ASSERT_TRUE(dict);
    plist_t text = platform::dictionaryValue(static_cast<plist_t>(dict.get()), "Cancel");
    ASSERT_TRUE(text);
    const auto value = platform::stringValueOf(text);
    ASSERT_TRUE(value);
    // The search covers the string's full length, so it would miss the NUL if the value had been
    // cut off there.
    EXPECT_NE(value->find('\0'), std::string::npos) << "the NUL byte is kept";
    EXPECT_EQ(platform::intValueOf(text), 0);
    EXPECT_FALSE(platform::boolValueOf(text));
    // The same file as a string table: the lookup answers, the host lives.
    testing_support::TestDeviceRoot bundle(false);
    std::filesystem::create_directories(bundle.path() / "en.lproj");
    std::filesystem::copy_file(file, bundle.path() / "en.lproj" / "Localizable.strings");
    EXPECT_EQ(platform::Bundle(bundle.path()).localizedStringForKey("Cancel", "Cancel"), *value);
}

}  // namespace
