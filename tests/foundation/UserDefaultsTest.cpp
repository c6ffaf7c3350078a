/*
 * Checks that settings changed in a UserDefaults object stay in memory until synchronize() writes
 * them to the domain's plist under a test device root. GoogleTest builds the fixture anew for each
 * test, so each has its own root member. What reached the disk is judged through a second instance
 * on the same path, since the first would also answer from memory. The later tests put a foreign
 * list, an obstacle or damaged text on that path before the object is built.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TestDeviceRoot.h"
#include "foundation/PropertyList.h"
#include "foundation/UserDefaults.h"

namespace {

namespace fs = std::filesystem;
using platform::UserDefaults;

class UserDefaultsTest : public ::testing::Test {
  protected:
    fs::path file() const { return UserDefaults::fileForDomain(root_.device(), "org.test.host"); }
    testing_support::TestDeviceRoot root_{false};
};

TEST_F(UserDefaultsTest, missingFileAndKeysReadAsFalseAndZero) {
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.boolForKey("asdasds"));
    EXPECT_EQ(defaults.integerForKey("signalMax"), 0);
    EXPECT_TRUE(defaults.synchronize()) << "nothing to write is no failure";
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(UserDefaultsTest, synchronizedValuesSurviveIntoAFreshInstance) {
    {
        // The inner scope ends the writer before the file is read again, so the values below can
        // come from the disk alone.
        UserDefaults defaults(file());
        defaults.setBool(true, "3423423141");
        defaults.setInteger(-42, "signalMax");
        // Too wide for 32 bits: cut to them, it would come back as 705032704.
        defaults.setInteger(5'000'000'000, "wide");
        defaults.setFloat(1000.5f, "MonthlyLimit");
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(file().parent_path(), root_.resolve("/var/mobile/Library/Preferences"));
    UserDefaults reread(file());
    EXPECT_TRUE(reread.boolForKey("3423423141"));
    EXPECT_EQ(reread.integerForKey("signalMax"), -42);
    EXPECT_EQ(reread.integerForKey("wide"), 5'000'000'000);
    // Stored as the real 1000.5 and read by the integer rule, which gives 1000 and not 1001.
    EXPECT_EQ(reread.integerForKey("MonthlyLimit"), 1000);
    EXPECT_FALSE(reread.boolForKey("asdasds"));
}

TEST_F(UserDefaultsTest, unsynchronizedChangesAreNotWritten) {
    UserDefaults defaults(file());
    defaults.setBool(true, "asdasds");
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(UserDefaults(file()).boolForKey("asdasds"));
}

TEST_F(UserDefaultsTest, keysWrittenByOthersAreKeptAndNoStagingFileRemains) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>other</key><string>kept</string></dict></plist>)";
    UserDefaults defaults(file());
    defaults.setBool(true, "asdasds");
    ASSERT_TRUE(defaults.synchronize());

    auto dict = platform::readPropertyListDictionary(file());
    ASSERT_TRUE(dict);
    EXPECT_NE(platform::dictionaryValue(static_cast<plist_t>(dict.get()), "other"), nullptr);
    // The plist must be the folder's one entry; a staging file left behind would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(UserDefaultsTest, aFailedWriteIsReportedAndKeptPending) {
    // A plain file where the preferences folder should be: nothing can be written.
    fs::create_directories(root_.resolve("/var/mobile/Library"));
    std::ofstream(root_.resolve("/var/mobile/Library/Preferences")) << "not a folder";
    UserDefaults defaults(file());
    defaults.setBool(true, "asdasds");
    EXPECT_FALSE(defaults.synchronize());

    fs::remove(root_.resolve("/var/mobile/Library/Preferences"));
    // No setter ran since the failure, so this write has a change to carry only if the failed one
    // kept it pending.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(UserDefaults(file()).boolForKey("asdasds"));
}

TEST_F(UserDefaultsTest, aDamagedFileReadsAsEmptyDefaults) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "<plist><dict><key>asdasds</key><tr";
    UserDefaults defaults(file());
    EXPECT_FALSE(defaults.boolForKey("asdasds"));
    defaults.setBool(true, "asdasds");
    // Damaged contents do not block the write: the file is replaced by a list that reads back.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(UserDefaults(file()).boolForKey("asdasds"));
}

}  // namespace
