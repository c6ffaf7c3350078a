// Property lists nested far deeper than any real one, in every file the
// host reads: it starts, ticks and ends as it does with an unreadable file
// in that place (libplist used to overflow its stack freeing such a tree,
// or spend minutes on a deep binary one, the main loop blocked).

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "ChildProcess.h"
#include "DeepPropertyList.h"
#include "TestDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

struct DeepCase {
    const char* name;
    const char* file;  // a device path
    bool binary;
};

class DeepListsInTheHostsFiles : public ::testing::TestWithParam<DeepCase> {
  protected:
    testing_support::ProgramResult runHost() {
        // A deadline of its own, so a regression fails here instead of
        // stalling the suite.
        return testing_support::runProgramWithOutput(
            {"timeout", "-s", "KILL", "60", QUIBBET_WIDGET_HOST, "--root", root_.path().string(),
             "--headless", "--print", "--ticks", "1"},
            {{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}, {"LANGUAGE", ""}, {"DISPLAY", ""}});
    }
    void place(const std::string& bytes) {
        const auto path = root_.resolve(GetParam().file);
        fs::create_directories(path.parent_path());
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    testing_support::TestDeviceRoot root_;
};

TEST_P(DeepListsInTheHostsFiles, startAndBehaveAsWithAnUnreadableFile) {
    // The first start makes the database; both runs below then start alike.
    place("unreadable: no property list");
    const auto first = runHost();
    ASSERT_NE(first.status, -1) << first.output;

    const auto unreadable = runHost();
    place(GetParam().binary ? testing_support::deeplyNestedBinary(30000)
                            : testing_support::deeplyNestedXml(200000));
    const auto start = std::chrono::steady_clock::now();
    const auto deep = runHost();
    const auto secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(deep.status, -1) << "died of a signal:\n" << deep.output;
    EXPECT_EQ(deep.status, unreadable.status);
    EXPECT_EQ(deep.output, unreadable.output);
    EXPECT_LT(secs, 20.0) << "one tick, not a blocked main loop";
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    DeepListsInTheHostsFiles,
    ::testing::Values(
        DeepCase{"settingsXml", "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist",
                 false},
        DeepCase{"settingsBinary", "/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist",
                 true},
        DeepCase{"hostDefaultsXml", "/var/mobile/Library/Preferences/org.quibbet.widget-host.plist",
                 false},
        DeepCase{"hostDefaultsBinary",
                 "/var/mobile/Library/Preferences/org.quibbet.widget-host.plist", true},
        DeepCase{"infoPlistXml", "/System/Library/WeeAppPlugins/quibbet.bundle/Info.plist", false},
        DeepCase{"infoPlistBinary", "/System/Library/WeeAppPlugins/quibbet.bundle/Info.plist",
                 true},
        DeepCase{"stringTableXml",
                 "/System/Library/WeeAppPlugins/quibbet.bundle/en.lproj/Localizable.strings",
                 false},
        DeepCase{"stringTableBinary",
                 "/System/Library/WeeAppPlugins/quibbet.bundle/en.lproj/Localizable.strings",
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
