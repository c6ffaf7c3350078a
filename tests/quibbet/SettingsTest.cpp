/*
 * Checks how the widget's settings are read from a property list file that another program writes.
 * The fixture puts that file under a temporary device root, and the tests read it through the data
 * controller's getters or through flagForKey. Reads go to the file each time, and a missing,
 * damaged or oddly typed value becomes a number or 0 rather than an error. Saving takes another
 * path: it goes to the host's defaults, which these getters do not consult.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "store/QuibbetSettings.h"
#include "StoreFixture.h"
#include "TextFile.h"
#include "foundation/PropertyList.h"

namespace {

namespace fs = std::filesystem;
using platform::PlistFormat;
using platform::PlistPtr;
using quibbet::QuibbetSettings::flagForKey;

class SettingsTest : public testing_support::StoreFixture {
  protected:
    fs::path settingsFile() const {
        return root_.resolve("/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist");
    }
    // Writes the settings the way the settings program or a script would.
    void writeSettings(plist_t dict, PlistFormat format = PlistFormat::Xml) {
        // Takes ownership of the dictionary and frees it on return, so a caller must pass a fresh
        // one and not use it again.
        const PlistPtr owned(dict);
        ASSERT_TRUE(platform::writePropertyListFile(settingsFile(), dict, format));
    }
    // The dictionary takes over the value, so freeing it in writeSettings frees both.
    static plist_t dictWith(const char* key, plist_t value) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, key, value);
        return dict;
    }
    void writeRaw(const std::string& bytes) {
        fs::create_directories(settingsFile().parent_path());
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the next read.
        std::ofstream(settingsFile(), std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(SettingsTest, aMissingFileReadsZeroAndFlagsOff) {
    auto& data = makeController();
    EXPECT_EQ(data.getMonthLimit(), 0.0f);
    EXPECT_EQ(data.getMonthStart(), 0);
    EXPECT_EQ(data.getMoreData(), 0);
    EXPECT_FALSE(flagForKey(root_.device(), "InverseBar"));
    EXPECT_FALSE(flagForKey(root_.device(), "SpaceSavingOption"));
}

// The case holds a function that makes the node, not the node itself. Each case runs once per
// format and writeSettings frees what it is given, so a shared node would be freed twice.
struct LimitCase {
    const char* name;
    plist_t (*make)();
    float expected;
};

class MonthLimit : public SettingsTest,
                   public ::testing::WithParamInterface<std::tuple<LimitCase, PlistFormat>> {};

TEST_P(MonthLimit, readsTheIntegerValueAsAFloat) {
    const auto& [c, format] = GetParam();
    writeSettings(dictWith("MonthlyLimit", c.make()), format);
    EXPECT_EQ(makeController().getMonthLimit(), c.expected);
}

// Seven values in two formats give 14 tests. A real is cut, so 1000.9 reads 1000, and a text is
// read as its number. The -500 is stored as the unsigned 2^64 - 500 and must come back negative.
// Types without a number, such as arrays and dates, read 0.
INSTANTIATE_TEST_SUITE_P(
    Values,
    MonthLimit,
    ::testing::Combine(
        ::testing::Values(
            LimitCase{"real", [] { return plist_new_real(1000.9); }, 1000.0f},
            LimitCase{"text", [] { return plist_new_string("750"); }, 750.0f},
            LimitCase{"true", [] { return plist_new_bool(1); }, 1.0f},
            LimitCase{"negative", [] { return plist_new_uint(static_cast<std::uint64_t>(-500LL)); },
                      -500.0f},
            LimitCase{"array", [] { return plist_new_array(); }, 0.0f},
            LimitCase{"date", [] { return plist_new_date(0, 0); }, 0.0f},
            LimitCase{"dictionary", [] { return plist_new_dict(); }, 0.0f}),
        ::testing::Values(PlistFormat::Xml, PlistFormat::Binary)),
    [](const auto& info) {
        // Test names must be unique and may not contain spaces or punctuation, so the format is
        // added to the name: realXml and realBinary.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == PlistFormat::Xml ? "Xml" : "Binary");
    });

struct FlagCase {
    const char* name;
    plist_t (*make)();
    bool on;
};

class Flags : public SettingsTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, countOnlyTheLowEightBits) {
    plist_t dict = plist_new_dict();
    // make() is called once per key because a node can belong to only one place in a dictionary.
    plist_dict_set_item(dict, "InverseBar", GetParam().make());
    plist_dict_set_item(dict, "SpaceSavingOption", GetParam().make());
    writeSettings(dict, PlistFormat::Binary);
    EXPECT_EQ(flagForKey(root_.device(), "InverseBar"), GetParam().on);
    EXPECT_EQ(flagForKey(root_.device(), "SpaceSavingOption"), GetParam().on);
}

// Only the low byte counts: 256 is 0x100 with a low byte of 0 and is off, while 257 is 0x101 and
// is on. The text YES holds no number and is off, but the text 1 is on.
INSTANTIATE_TEST_SUITE_P(
    Values,
    Flags,
    ::testing::Values(FlagCase{"one", [] { return plist_new_uint(1); }, true},
                      FlagCase{"true", [] { return plist_new_bool(1); }, true},
                      FlagCase{"false", [] { return plist_new_bool(0); }, false},
                      FlagCase{"twoHundredFiftySix", [] { return plist_new_uint(256); }, false},
                      FlagCase{"twoHundredFiftySeven", [] { return plist_new_uint(257); }, true},
                      FlagCase{"textYes", [] { return plist_new_string("YES"); }, false},
                      FlagCase{"textOne", [] { return plist_new_string("1"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, monthStartAndMoreDataReadTheirKeys) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "MonthStart", plist_new_uint(15));
    // Leading space is skipped and reading stops after the digits, which leaves 250.
    plist_dict_set_item(dict, "MoreData", plist_new_string(" 250 MB"));
    writeSettings(dict);
    auto& data = makeController();
    EXPECT_EQ(data.getMonthStart(), 15);
    EXPECT_EQ(data.getMoreData(), 250);
}

TEST_F(SettingsTest, damagedFilesReadZeroWithoutCrashing) {
    auto& data = makeController();
    writeSettings(dictWith("MonthlyLimit", plist_new_uint(1000)));
    // The good bytes are copied now, because the next write replaces the file.
    const std::string valid = testing_support::contentsOf(settingsFile());

    writeRaw(valid.substr(0, valid.size() / 2));
    EXPECT_EQ(data.getMonthLimit(), 0.0f) << "truncated XML";
    // These eight characters are the signature of a binary property list, so the damage is met by
    // the binary reader and not by the XML one.
    writeRaw("bplist00" + std::string(40, '\xff'));
    EXPECT_EQ(data.getMonthLimit(), 0.0f) << "garbage behind a binary header";
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(700, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    writeRaw(noise);
    EXPECT_EQ(data.getMonthLimit(), 0.0f) << "random bytes";
    // The file has to go first, since a folder cannot be made where a file of that name stands.
    fs::remove(settingsFile());
    fs::create_directories(settingsFile());
    EXPECT_EQ(data.getMonthLimit(), 0.0f) << "a folder of that name";
}

TEST_F(SettingsTest, everyReadSeesTheFileOfThatMoment) {
    auto& data = makeController();
    writeSettings(dictWith("MonthlyLimit", plist_new_uint(1000)));
    EXPECT_EQ(data.getMonthLimit(), 1000.0f);
    // The second write also changes the format, so the reader must neither keep the old value nor
    // remember which format it saw.
    writeSettings(dictWith("MonthlyLimit", plist_new_uint(2000)), PlistFormat::Binary);
    EXPECT_EQ(data.getMonthLimit(), 2000.0f);
    fs::remove(settingsFile());
    EXPECT_EQ(data.getMonthLimit(), 0.0f);
}

TEST_F(SettingsTest, savedLimitAndStartGoToTheHostDefaultsNotTheSettingsFile) {
    auto& data = makeController();
    data.saveMonthLimit(512.5f);
    data.setMonthStart(12);
    EXPECT_FALSE(fs::exists(settingsFile()));
    // The limit just saved is not what the getter returns: it reads the settings file, which does
    // not exist, and gives 0.
    EXPECT_EQ(data.getMonthLimit(), 0.0f);
    EXPECT_EQ(defaults_->integerForKey("MonthStart"), 12);
    // 512.5 reads back as 512 through integerForKey. defaults_ is the same object the controller
    // was given, so nothing has to be synchronised first.
    EXPECT_EQ(defaults_->integerForKey("MonthlyLimit"), 512);
}

}  // namespace
