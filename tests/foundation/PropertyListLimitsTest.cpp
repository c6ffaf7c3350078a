// Property lists too deep or too large for libplist's recursive trees are
// refused before it builds one, in both formats; every real list passes.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "DeepPropertyList.h"
#include "TestDeviceRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/PropertyListLimits.h"

namespace {

namespace fs = std::filesystem;
using platform::fitsPropertyListLimits;
using testing_support::BinaryListWriter;
using testing_support::deeplyNestedBinary;
using testing_support::deeplyNestedXml;

// The span borrows the string's bytes, so the string must outlive the call it is passed to. Even a
// temporary does, since it lives to the end of the full expression.
std::span<const char> spanOf(const std::string& bytes) {
    return {bytes.data(), bytes.size()};
}

// A refused list gives a null root, and dictionaryValue and intValueOf turn null into 0, so an
// expected 1000 tells a list that was read from one that was not. The root owns the tree and must
// live until the number has been taken out.
std::int32_t limitIn(const std::string& bytes) {
    const auto root = platform::parsePropertyList(spanOf(bytes));
    return platform::intValueOf(
        platform::dictionaryValue(static_cast<plist_t>(root.get()), "MonthlyLimit"));
}

// Pairs a format's name with the function that builds a nested list in it. The number given to
// make counts the levels below the top dictionary, so make(255) is 256 levels deep.
struct NestingCase {
    const char* name;
    std::string (*make)(std::size_t);
};

class NestingInBothFormats : public ::testing::TestWithParam<NestingCase> {};

TEST_P(NestingInBothFormats, aListAtTheBoundIsReadAndOneLevelDeeperIsNot) {
    // The top dictionary is the first level.
    const std::string atBound = GetParam().make(255);
    // 1 + 256 = 257 levels, the smallest depth that must fail. Together the two sizes pin the
    // bound: moving it by one in either direction breaks this test.
    const std::string beyond = GetParam().make(256);
    EXPECT_TRUE(fitsPropertyListLimits(spanOf(atBound)));
    EXPECT_EQ(limitIn(atBound), 1000) << "256 levels are a list like any other";
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(beyond)));
    EXPECT_FALSE(platform::parsePropertyList(spanOf(beyond))) << "257 levels are unreadable";
}

TEST_P(NestingInBothFormats, aHostileDepthIsRefusedQuickly) {
    // Built before the clock starts, so the time measured is the refusal alone.
    const std::string hostile = GetParam().make(200000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::parsePropertyList(spanOf(hostile)));
    // Generous: the point is that libplist never gets it (it would overflow
    // its stack or take minutes).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Formats,
                         NestingInBothFormats,
                         ::testing::Values(NestingCase{"xml", deeplyNestedXml},
                                           NestingCase{"binary",
                                                       [](std::size_t levels) {
                                                           // deeplyNestedBinary has a second parameter, left at
                                                           // its default here, so its address does not fit the
                                                           // one-argument pointer in NestingCase. A lambda
                                                           // without captures does.
                                                           return deeplyNestedBinary(levels);
                                                       }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyListLimits, closingTagsHiddenInOtherMarkupNeverLowerTheDepth) {
    // Each level closes itself three times over where libplist sees no
    // closing tag: in a comment, in a CDATA section, in an attribute value.
    std::string xml = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
    // Each round opens one array and shows three closing tags that are only text. A count that
    // took them for real would move by 1 - 3 = -2 a round, while the true depth climbs to 300.
    for (int i = 0; i < 300; ++i)
        xml += "<array note=\"</array>\"><!-- </array> --><string><![CDATA[</array>]]></string>";
    for (int i = 0; i < 300; ++i)
        xml += "</array>";
    xml += "</plist>";
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(xml)));
    // A space stands between the bracket and the '>' that end this document type. A scan for the
    // exact pair would run on to the one placed after the 300 arrays and skip them all.
    std::string typed = "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY a \"x\"> ] >";
    for (int i = 0; i < 300; ++i)
        typed += "<array>";
    typed += "]>";
    for (int i = 0; i < 300; ++i)
        typed += "</array>";
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(typed))) << "however the document type ends";
}

TEST(PropertyListLimits, openingTagsCountWhereverTheyStand) {
    // Inside what one reader takes for a quoted attribute value and another
    // for markup after a tag that ended at its first '>'.
    std::string xml = "<plist><dict note='>";
    for (int i = 0; i < 300; ++i)
        xml += "<array>";
    xml += "'>";
    for (int i = 0; i < 300; ++i)
        xml += "</array>";
    xml += "</dict></plist>";
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(xml)));
    // Read strictly this is one empty dictionary, yet it is refused: the price of counting
    // openings inside comments is that a shallow list with hundreds of them there fails too.
    std::string commented = "<plist><!-- ";
    for (int i = 0; i < 300; ++i)
        commented += "<array>";
    commented += " --><dict/></plist>";
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(commented)))
        << "a list can only seem deeper than it is, never shallower";
}

TEST(PropertyListLimits, commentsCdataAndADocumentTypeInARealListPass) {
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><!-- the rows; an <array> of <dict>s --><dict>"
        "<key>Note</key><string><![CDATA[</dict></array> are only text here]]></string>"
        "<key>MonthlyLimit</key><integer>1000</integer>"
        "<key>Empty</key><array/><key>Also</key><dict/></dict></plist>";
    // The two openings in the comment raise the count slightly and the closings in the CDATA
    // section do not lower it, so the total stays far below 256.
    EXPECT_TRUE(fitsPropertyListLimits(spanOf(xml)));
    EXPECT_EQ(limitIn(xml), 1000);
}

TEST(PropertyListLimits, selfClosingContainersAddNoDepth) {
    std::string xml = "<plist><dict><key>a</key><array>";
    // 2000 containers side by side at one depth. Counting each as an opening without its end would
    // give a depth of over 2000.
    for (int i = 0; i < 1000; ++i)
        xml += "<array/><dict/>";
    xml += "</array></dict></plist>";
    EXPECT_TRUE(fitsPropertyListLimits(spanOf(xml)));
}

TEST(PropertyListLimits, aBinaryTreeFarLargerThanItsFileIsRefused) {
    // 40 levels deep, each array holding the next twice: 2^40 arrays.
    const std::string shared = deeplyNestedBinary(40, 2);
    // A small file, and 40 levels where 256 are allowed: what gets it refused is the number of
    // nodes once each shared object is written out at every use, about 1.1 million million.
    ASSERT_LT(shared.size(), 2000u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(shared)));
    EXPECT_FALSE(platform::parsePropertyList(spanOf(shared)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A little sharing is a list like any other.
    EXPECT_EQ(limitIn(deeplyNestedBinary(8, 2)), 1000);
}

TEST(PropertyListLimits, aSharedObjectCountsAtItsDeepestUse) {
    // Object 4 starts a chain of 250 arrays and is reached twice: first
    // straight from the top (251 levels, within the bound), then through a
    // chain of 10 more arrays (261 levels, beyond it).
    BinaryListWriter list;
    // Object numbers follow the order of the add calls: 0 is the dictionary, 1 and 2 its keys, 3 a
    // filler, 4 to 253 the chain, 254 to 263 the detour. An add put in between shifts the later
    // numbers and breaks the references.
    constexpr std::uint32_t kChain = 4;
    constexpr std::uint32_t kDetour = kChain + 250;
    // The short way comes first on purpose. A check that kept the depth of the first visit would
    // settle the chain at 1 + 250 = 251 levels and miss the 1 + 10 + 250 = 261 of the detour.
    list.add(BinaryListWriter::dictionary({1, 2}, {kChain, kDetour}));
    list.add(BinaryListWriter::ascii("a"));
    list.add(BinaryListWriter::ascii("b"));
    list.add(BinaryListWriter::ascii("unused"));
    for (std::uint32_t i = 0; i < 250; ++i)
        list.add(i + 1 == 250 ? BinaryListWriter::array({})
                              : BinaryListWriter::array({kChain + i + 1}));
    for (std::uint32_t i = 0; i < 10; ++i)
        list.add(BinaryListWriter::array({i + 1 == 10 ? kChain : kDetour + i + 1}));
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(list.bytes())));
}

TEST(PropertyListLimits, aBinaryListThatRefersToItselfIsRefused) {
    BinaryListWriter list;
    list.add(BinaryListWriter::dictionary({1}, {2}));
    list.add(BinaryListWriter::ascii("Loop"));
    // A walk that did not notice it was already inside object 2 would follow this reference for
    // ever.
    list.add(BinaryListWriter::array({2}));  // holds itself
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(list.bytes())));
}

TEST(PropertyListLimits, binaryReferencesOutsideTheFileAreRefused) {
    BinaryListWriter list;
    list.add(BinaryListWriter::dictionary({1}, {7}));  // there is no object 7
    list.add(BinaryListWriter::ascii("Key"));
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(list.bytes())));

    std::string bytes = deeplyNestedBinary(3);
    // A binary list ends with the position of its offset table, an eight-byte big-endian number,
    // so this is its lowest byte: the position becomes at least 127.
    bytes[bytes.size() - 1] = '\x7f';  // the offset table beyond the file
    EXPECT_FALSE(fitsPropertyListLimits(spanOf(bytes)));
}

TEST(PropertyListLimits, everyListTheSystemWritesFits) {
    platform::PlistPtr dict(plist_new_dict());
    plist_t root = static_cast<plist_t>(dict.get());
    plist_t days = plist_new_array();
    // Breadth, not depth: 500 items lie on one level. Appending hands each node to the array and
    // setting hands the array to the dictionary, so freeing dict frees them all.
    for (int i = 0; i < 500; ++i)
        plist_array_append_item(days, plist_new_uint(static_cast<std::uint64_t>(i)));
    plist_dict_set_item(root, "days", days);
    plist_dict_set_item(root, "MonthlyLimit", plist_new_uint(1000));
    for (const auto format : {platform::PlistFormat::Xml, platform::PlistFormat::Binary}) {
        testing_support::TestDeviceRoot device(false);
        const auto file = device.path() / "list.plist";
        ASSERT_TRUE(platform::writePropertyListFile(file, root, format));
        const auto read = platform::readPropertyListDictionary(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(plist_array_get_size(
                      platform::dictionaryValue(static_cast<plist_t>(read.get()), "days")),
                  500u);
    }
}

TEST(PropertyListLimits, aDeepFileIsUnreadableLikeADamagedOne) {
    testing_support::TestDeviceRoot device(false);
    const auto file = device.path() / "deep.plist";
    for (const std::string& bytes : {deeplyNestedXml(200000), deeplyNestedBinary(30000)}) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        EXPECT_FALSE(platform::readPropertyListFile(file));
        EXPECT_FALSE(platform::readPropertyListDictionary(file));
    }
}

}  // namespace
