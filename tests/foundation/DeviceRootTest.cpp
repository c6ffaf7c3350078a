#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/DeviceRoot.h"

namespace {

using platform::DeviceRoot;

struct ResolveCase {
    const char* devicePath;
    const char* expected;
};

class DeviceRootResolve : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(DeviceRootResolve, mapsDevicePathsBelowTheRoot) {
    const DeviceRoot root("/tmp/device");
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

class DeviceRootSelect : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* value = std::getenv("QUIBBET_ROOT"))
            saved_ = value;
    }
    void TearDown() override {
        if (saved_)
            ::setenv("QUIBBET_ROOT", saved_->c_str(), 1);
        else
            ::unsetenv("QUIBBET_ROOT");
    }
    std::optional<std::string> saved_;
};

TEST_F(DeviceRootSelect, commandLineBeatsEnvironmentWhichBeatsTheStagedTree) {
    ::setenv("QUIBBET_ROOT", "/tmp/from-env", 1);
    EXPECT_EQ(DeviceRoot::select(std::string("/tmp/from-option")).root(), "/tmp/from-option");
    EXPECT_EQ(DeviceRoot::select().root(), "/tmp/from-env");
    ::unsetenv("QUIBBET_ROOT");
    EXPECT_EQ(DeviceRoot::select().root(), DeviceRoot::stagedRoot());
    ::setenv("QUIBBET_ROOT", "", 1);
    EXPECT_EQ(DeviceRoot::select().root(), DeviceRoot::stagedRoot());
}

TEST_F(DeviceRootSelect, aRelativeRootIsTakenFromTheWorkingFolder) {
    const auto root = DeviceRoot::select(std::string("relative/root"));
    EXPECT_TRUE(root.root().is_absolute());
    EXPECT_EQ(root.root(), (std::filesystem::current_path() / "relative/root").lexically_normal());
}

}  // namespace
