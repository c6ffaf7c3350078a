#include <gtest/gtest.h>

#include <algorithm>

#include "HostOptions.h"

namespace {

host::ParsedHostOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "widget-host");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    return host::parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(HostOptions, defaultsAndGoodValues) {
    const auto none = parse({});
    ASSERT_TRUE(none.options);
    EXPECT_FALSE(none.options->root);
    EXPECT_FALSE(none.options->ticks);
    EXPECT_EQ(none.options->contentWidth, 320.0f);
    EXPECT_EQ(none.options->orientation, 1);

    const auto all = parse({"--root", "/tmp/d", "--ticks=3", "--content-width", "480",
                            "--orientation", "3", "--no-view"});
    ASSERT_TRUE(all.options) << all.message;
    EXPECT_EQ(all.options->root, "/tmp/d");
    EXPECT_EQ(all.options->ticks, 3);
    EXPECT_EQ(all.options->contentWidth, 480.0f);
    EXPECT_EQ(all.options->orientation, 3);
    EXPECT_TRUE(all.options->noView);
}

TEST(HostOptions, helpIsNoError) {
    const auto help = parse({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.message.find("--ticks"), std::string::npos);
    EXPECT_NE(help.message.find("widget-host [OPTION"), std::string::npos) << help.message;
    EXPECT_EQ(help.message.find("(null)"), std::string::npos) << help.message;
}

class BadHostOptions : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadHostOptions, giveOneLineAHintToHelpAndStatusTwo) {
    const auto parsed = parse(GetParam());
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exitStatus, 2);
    EXPECT_TRUE(parsed.message.starts_with("widget-host: ")) << parsed.message;
    EXPECT_TRUE(parsed.message.ends_with("\nTry 'widget-host --help' for more information.\n"))
        << parsed.message;
    EXPECT_EQ(std::count(parsed.message.begin(), parsed.message.end(), '\n'), 2)
        << "the problem and the hint, not the whole usage:\n"
        << parsed.message;
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         BadHostOptions,
                         ::testing::Values(std::vector<std::string>{"--bogus"},
                                           std::vector<std::string>{"--ticks", "0"},
                                           std::vector<std::string>{"--ticks", "many"},
                                           std::vector<std::string>{"--ticks", "3x"},
                                           std::vector<std::string>{"--ticks"},
                                           std::vector<std::string>{"--content-width", "-5"},
                                           std::vector<std::string>{"--content-width", "nan"},
                                           std::vector<std::string>{"--orientation", "5"},
                                           std::vector<std::string>{"stray"}));

}  // namespace
