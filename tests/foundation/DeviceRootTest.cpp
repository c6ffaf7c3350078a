/*
 * Checks how device paths such as "/var/mobile/..." are mapped to real folders and how the root
 * for that mapping is chosen. The path cases are pure mapping, with one base for everything or a
 * separate base for "/System". The selection tests change QUIBBET_ROOT, XDG_DATA_HOME and HOME, so
 * their fixture saves and restores these and gives each test a scratch folder. Some of them also
 * look at the permissions that selecting a root leaves on the user's data folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "StagedRoot.h"
#include "foundation/DeviceRoot.h"

namespace {

using platform::DeviceRoot;

struct ResolveCase {
    const char* devicePath;
    const char* expected;
};

class DeviceRootResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(DeviceRootResolve, mapsDevicePathsBelowTheRoot) {
    // The expected path tells which root a case needs: one that starts with "/tmp/" uses the
    // single base, any other the pair of bases. A new single-base case therefore has to expect a
    // path below /tmp/.
    const bool twoBases = std::string_view(GetParam().expected).substr(0, 5) != "/tmp/";
    const DeviceRoot root = twoBases
                                ? DeviceRoot("/opt/q/lib/quibbet", "/home/u/.local/share/quibbet")
                                : DeviceRoot("/tmp/device");
    // Paths compare component by component, and a trailing slash counts as an empty last one. So
    // "quibbet.bundle/" must keep its slash, while "/" must give the base without one.
    EXPECT_EQ(root.resolve(GetParam().devicePath), std::filesystem::path(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Paths,
    DeviceRootResolve,
    ::testing::Values(ResolveCase{"/var/mobile/Library/Quibbet/quibbet.sqlite",
                                  "/tmp/device/var/mobile/Library/Quibbet/quibbet.sqlite"},
                      ResolveCase{"/System/Library/WeeAppPlugins/quibbet.bundle/",
                                  "/tmp/device/System/Library/WeeAppPlugins/quibbet.bundle/"},
                      ResolveCase{"/User/Library/Quibbet/quibbet.sqlite",
                                  "/tmp/device/var/mobile/Library/Quibbet/quibbet.sqlite"},
                      ResolveCase{"/User", "/tmp/device/var/mobile"},
                      // Only the whole first component is the alias.
                      ResolveCase{"/Users/x", "/tmp/device/Users/x"},
                      ResolveCase{"/", "/tmp/device"}));

// Two bases: "/System" from one folder, the writable rest from another.
INSTANTIATE_TEST_SUITE_P(
    TwoBases,
    DeviceRootResolve,
    ::testing::Values(ResolveCase{"/var/mobile/Library/Quibbet/quibbet.sqlite",
                                  "/home/u/.local/share/quibbet/var/mobile/Library/Quibbet/"
                                  "quibbet.sqlite"},
                      ResolveCase{
                          "/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony",
                          "/opt/q/lib/quibbet/System/Library/Frameworks/"
                          "CoreTelephony.framework/CoreTelephony"},
                      ResolveCase{"/System", "/opt/q/lib/quibbet/System"},
                      ResolveCase{"/User/Library/Preferences/x.plist",
                                  "/home/u/.local/share/quibbet/var/mobile/Library/Preferences/"
                                  "x.plist"},
                      // Only the whole first component names the system part.
                      ResolveCase{"/Systemd/x", "/home/u/.local/share/quibbet/Systemd/x"},
                      ResolveCase{"/", "/home/u/.local/share/quibbet"}));

// The saved variables are left as they are at the start: a test has to set or unset each one its
// result depends on.
class DeviceRootSelect : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"QUIBBET_ROOT", "XDG_DATA_HOME", "HOME"})
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
        // The process id keeps test programs running at the same time out of each other's folder.
        // The folder is removed before use because an earlier process with the same id may have
        // left one.
        data_ = std::filesystem::temp_directory_path() /
                ("quibbet-deviceroot-" + std::to_string(::getpid()));
        std::filesystem::remove_all(data_);
        std::filesystem::create_directories(data_);
    }
    void TearDown() override {
        // A variable that was unset before the test has no saved entry, so it is removed here
        // rather than restored.
        for (const char* name : {"QUIBBET_ROOT", "XDG_DATA_HOME", "HOME"})
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
        std::filesystem::remove_all(data_);
    }
    std::vector<std::pair<std::string, std::string>> saved_;
    std::filesystem::path data_;
};

TEST_F(DeviceRootSelect, commandLineBeatsEnvironmentWhichBeatsTheUsersOwnFolders) {
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    ::setenv("QUIBBET_ROOT", "/tmp/from-env", 1);
    const auto fromOption = DeviceRoot::select(std::string("/tmp/from-option"));
    EXPECT_EQ(fromOption.root(), "/tmp/from-option");
    // A root that was named explicitly serves both as the writable root and as the base of
    // "/System".
    EXPECT_EQ(fromOption.systemBase(), "/tmp/from-option");
    EXPECT_EQ(DeviceRoot::select().root(), "/tmp/from-env");
    EXPECT_EQ(DeviceRoot::select().systemBase(), "/tmp/from-env");
    // An empty QUIBBET_ROOT has to count as unset; both rounds must end at the user's own folders.
    for (const char* unset : std::initializer_list<const char*>{"", nullptr}) {
        if (unset)
            ::setenv("QUIBBET_ROOT", unset, 1);
        else
            ::unsetenv("QUIBBET_ROOT");
        const auto own = DeviceRoot::select();
        // This test program runs from the build: the staged System/ tree.
        EXPECT_EQ(own.systemBase(), testing_support::stagedRoot());
        // Here the two bases differ: the system tree belongs to the program, the writable part to
        // the user.
        EXPECT_EQ(own.root(), data_ / "quibbet");
        EXPECT_EQ(own.resolve("/var/mobile/Library/Quibbet/quibbet.sqlite"),
                  data_ / "quibbet/var/mobile/Library/Quibbet/quibbet.sqlite");
    }
}

// Neither "xdg" nor "xdg/quibbet" exists beforehand, so select() has to create the parent as well
// as the folder itself.
TEST_F(DeviceRootSelect, theUsersDataFolderIsMadePrivateOnFirstUse) {
    ::unsetenv("QUIBBET_ROOT");
    ::setenv("XDG_DATA_HOME", (data_ / "xdg").c_str(), 1);
    const auto root = DeviceRoot::select();
    struct stat made {};
    ASSERT_EQ(::stat(root.root().c_str(), &made), 0) << root.root();
    // The comparison is exact: the owner has full access, and group and others have none.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(root.root(), data_ / "xdg/quibbet");
}

TEST_F(DeviceRootSelect, aDataFolderOpenToOthersIsMadePrivateAgain) {
    ::unsetenv("QUIBBET_ROOT");
    ::setenv("XDG_DATA_HOME", (data_ / "xdg").c_str(), 1);
    std::filesystem::create_directories(data_ / "xdg/quibbet");
    // The mode is set by chmod because the umask would take bits away from a folder created with
    // 0777.
    ASSERT_EQ(::chmod((data_ / "xdg/quibbet").c_str(), 0777), 0);
    const auto root = DeviceRoot::select();
    struct stat kept {};
    ASSERT_EQ(::stat(root.root().c_str(), &kept), 0) << root.root();
    EXPECT_EQ(kept.st_mode & 0777, 0700u);
}

// chmod follows symbolic links, so tightening the data folder by its path alone would turn the
// target's 0755 into 0700. The link may point to a folder that is used for other things too.
TEST_F(DeviceRootSelect, aLinkAtTheDataFolderLeavesItsTargetAsItIs) {
    ::unsetenv("QUIBBET_ROOT");
    ::setenv("XDG_DATA_HOME", (data_ / "xdg").c_str(), 1);
    std::filesystem::create_directories(data_ / "elsewhere");
    ASSERT_EQ(::chmod((data_ / "elsewhere").c_str(), 0755), 0);
    std::filesystem::create_directories(data_ / "xdg");
    std::filesystem::create_directory_symlink(data_ / "elsewhere", data_ / "xdg/quibbet");
    // Only the effect on the file system matters here, so the result is dropped.
    DeviceRoot::select();
    struct stat target {};
    ASSERT_EQ(::stat((data_ / "elsewhere").c_str(), &target), 0);
    EXPECT_EQ(target.st_mode & 0777, 0755u);
}

struct DataHomeCase {
    const char* xdgDataHome;  // nullptr: unset
    const char* expected;     // below HOME = /home/someone
};

class DeviceRootDataHome : public DeviceRootSelect,
                           public ::testing::WithParamInterface<DataHomeCase> {};

// Only the computed path is compared, so /home/someone need not exist.
TEST_P(DeviceRootDataHome, followsTheXdgRulesForTheUsersDataFolder) {
    ::setenv("HOME", "/home/someone", 1);
    if (GetParam().xdgDataHome)
        ::setenv("XDG_DATA_HOME", GetParam().xdgDataHome, 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(DeviceRoot::userDataBase(), std::filesystem::path(GetParam().expected));
}

// An absolute XDG_DATA_HOME replaces the whole "~/.local/share" part: "/data/me" gives
// "/data/me/quibbet".
INSTANTIATE_TEST_SUITE_P(
    Environments,
    DeviceRootDataHome,
    ::testing::Values(DataHomeCase{nullptr, "/home/someone/.local/share/quibbet"},
                      DataHomeCase{"", "/home/someone/.local/share/quibbet"},
                      // A relative value is to be ignored.
                      DataHomeCase{"relative/data", "/home/someone/.local/share/quibbet"},
                      DataHomeCase{"/data/me", "/data/me/quibbet"}));

// Two layouts are recognised from the program's path: "device" beside its bin folder, as in a
// build, and "lib/quibbet" beside it, as in an installation. Only the System folders are created;
// the program file itself need not exist for the lookup.
TEST(DeviceRootProgram, findsTheSystemTreeBesideTheProgramWhereverTheTreeWasMoved) {
    const auto top = std::filesystem::temp_directory_path() /
                     ("quibbet-programroot-" + std::to_string(::getpid()));
    std::filesystem::remove_all(top);
    std::filesystem::create_directories(top / "build/device/System");
    std::filesystem::create_directories(top / "moved/prefix/lib/quibbet/System");
    EXPECT_EQ(DeviceRoot::programSystemBase(top / "build/bin/widget-host"), top / "build/device");
    EXPECT_EQ(DeviceRoot::programSystemBase(top / "moved/prefix/bin/widget-host"),
              top / "moved/prefix/lib/quibbet");
    std::filesystem::remove_all(top);
}

// The working folder is joined in when the root is selected, so a later change of folder does not
// move the root.
TEST_F(DeviceRootSelect, aRelativeRootIsTakenFromTheWorkingFolder) {
    const auto root = DeviceRoot::select(std::string("relative/root"));
    EXPECT_TRUE(root.root().is_absolute());
    EXPECT_EQ(root.root(), (std::filesystem::current_path() / "relative/root").lexically_normal());
}

}  // namespace
