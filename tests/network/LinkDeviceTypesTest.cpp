// The device type reader on uevent files of the test's own making; the
// reader on a real sysfs is tested with the link list (LinkSampleTest).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "TestDeviceRoot.h"
#include "network/LinkDeviceTypes.h"

namespace {

struct UeventCase {
    const char* name;
    const char* link;                 // the link name asked for
    std::optional<const char*> text;  // its uevent, none for no entry
    // An empty string says the entry is this link's but has no DEVTYPE line; std::nullopt says
    // there is no entry that can be taken as this link's.
    std::optional<std::string> type;  // what the reader gives
};

void PrintTo(const UeventCase& entry, std::ostream* out) {
    *out << entry.name;
}

class LinkDeviceTypeReader : public ::testing::TestWithParam<UeventCase> {
  protected:
    testing_support::TestDeviceRoot root_{false};
};

TEST_P(LinkDeviceTypeReader, givesTheDevtypeOfTheLinksOwnEntryOnly) {
    const auto sysfs = root_.path() / "sys";
    // The link's folder exists in all cases, so noEntry lacks only the uevent file itself.
    std::filesystem::create_directories(sysfs / "class/net/wwan0");
    if (GetParam().text)
        std::ofstream(sysfs / "class/net/wwan0/uevent") << *GetParam().text;
    // A file beside the folder that a name leading out of it would reach.
    std::ofstream(sysfs / "class/uevent") << "DEVTYPE=wwan\nIFINDEX=7\n";
    // Index 7 is asked for throughout, so an entry counts only when its IFINDEX is exactly 7. Both
    // ".." and "../../class" lead from class/net to class, where the uevent matches that index;
    // only refusing the name keeps it from giving wwan.
    EXPECT_EQ(platform::readLinkDeviceType(sysfs, GetParam().link, 7), GetParam().type);
}

// The second entry ends without a newline, so its DEVTYPE must be read from an unfinished last
// line.
INSTANTIATE_TEST_SUITE_P(
    Entries,
    LinkDeviceTypeReader,
    ::testing::Values(
        UeventCase{"aModemsLink", "wwan0", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=7\n", "wwan"},
        UeventCase{"anyOrderOfLines", "wwan0", "IFINDEX=7\nINTERFACE=wwan0\nDEVTYPE=wwan", "wwan"},
        UeventCase{"aLinkWithoutDevtype", "wwan0", "INTERFACE=wwan0\nIFINDEX=7\n", ""},
        UeventCase{"anotherLinksEntry", "wwan0", "DEVTYPE=wwan\nINTERFACE=wwan0\nIFINDEX=17\n",
                   std::nullopt},
        UeventCase{"anEntryWithoutIndex", "wwan0", "DEVTYPE=wwan\nINTERFACE=wwan0\n", std::nullopt},
        UeventCase{"anIndexWithTrailingText", "wwan0", "DEVTYPE=wwan\nIFINDEX=7x\n", std::nullopt},
        UeventCase{"noEntry", "wwan0", std::nullopt, std::nullopt},
        UeventCase{"aNameLeadingOutOfTheFolder", "..", "DEVTYPE=wwan\nIFINDEX=7\n", std::nullopt},
        UeventCase{"aNameWithASlash", "../../class", "DEVTYPE=wwan\nIFINDEX=7\n", std::nullopt},
        UeventCase{"anEmptyName", "", "DEVTYPE=wwan\nIFINDEX=7\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkDeviceTypes, readsALinkOnceAndAgainOnlyWhenForgottenOrNotYetReadable) {
    const testing_support::TestDeviceRoot root(false);
    const auto folder = root.path() / "class/net/wwan0";
    std::filesystem::create_directories(folder);
    platform::LinkDeviceTypes types(root.path());

    EXPECT_EQ(types.typeOf(7, "wwan0"), "");
    EXPECT_EQ(types.reads(), 1);
    EXPECT_EQ(types.typeOf(7, "wwan0"), "") << "not readable yet, so asked again";
    EXPECT_EQ(types.reads(), 2);

    // The temporary stream closes at the end of its statement, so the file is complete before the
    // next line reads it.
    std::ofstream(folder / "uevent") << "DEVTYPE=wwan\nIFINDEX=7\n";
    EXPECT_EQ(types.typeOf(7, "wwan0"), "wwan");
    std::ofstream(folder / "uevent") << "DEVTYPE=vlan\nIFINDEX=7\n";
    EXPECT_EQ(types.typeOf(7, "wwan0"), "wwan") << "known, not read again";
    EXPECT_EQ(types.knownTypeOf(7, "wwan0"), "wwan");
    // Two failed reads and the one that succeeded; the later typeOf() and knownTypeOf() calls were
    // answered from what was kept.
    EXPECT_EQ(types.reads(), 3);

    types.forget(7);
    // knownTypeOf() does not go to the file: that says vlan by now, yet the answer is empty until
    // typeOf() reads it.
    EXPECT_EQ(types.knownTypeOf(7, "wwan0"), "");
    EXPECT_EQ(types.typeOf(7, "wwan0"), "vlan");
    EXPECT_EQ(types.reads(), 4);
}

TEST(LinkDeviceTypes, fillingForgetsTheLinksThatAreNoLongerThere) {
    const testing_support::TestDeviceRoot root(false);
    for (const auto& [name, index] : {std::pair{"wwan0", 7}, std::pair{"br0", 8}}) {
        std::filesystem::create_directories(root.path() / "class/net" / name);
        // The device type is the link's own name here, so an answer mixed up between the two links
        // would show.
        std::ofstream(root.path() / "class/net" / name / "uevent")
            << "DEVTYPE=" << name << "\nIFINDEX=" << index << "\n";
    }
    platform::LinkDeviceTypes types(root.path());
    std::vector<platform::LinkInfo> links(2);
    links[0].ifindex = 7;
    links[0].name = "wwan0";
    links[1].ifindex = 8;
    links[1].name = "br0";
    types.fill(links);
    EXPECT_EQ(links[0].deviceType, "wwan0");
    EXPECT_EQ(links[1].deviceType, "br0");
    links.pop_back();
    types.fill(links);
    EXPECT_EQ(types.knownTypeOf(7, "wwan0"), "wwan0");
    EXPECT_EQ(types.knownTypeOf(8, "br0"), "") << "gone, forgotten";
    // One read for each link in the first fill; the second fill found wwan0 still known, and
    // knownTypeOf() reads nothing.
    EXPECT_EQ(types.reads(), 2);
}

}  // namespace
