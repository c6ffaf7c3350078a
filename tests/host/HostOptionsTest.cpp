/*
 * Feeds argument lists to the host's command-line parser through one helper and compares the
 * options, message and exit status that come back. A good list yields options; help and bad lists
 * yield none and differ by status, 0 against 2. One parameterized suite checks the shape of a
 * failure message, another its exact first line. The parses share one process, so a separate test
 * looks for state carried from one to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "HostOptions.h"

namespace {

host::ParsedHostOptions parse(std::vector<std::string> args) {
    args.insert(args.begin(), "widget-host");
    std::vector<char*> argv;
    // Pointers are taken only after the program name is in, since that insert moves the strings.
    // The loop must go by reference: pointers into copies would dangle before the parser reads
    // them.
    for (auto& arg : args)
        argv.push_back(arg.data());
    return host::parseHostOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(HostOptions, defaultsAndGoodValues) {
    const auto none = parse({});
    ASSERT_TRUE(none.options);
    EXPECT_FALSE(none.options->root);
    // An absent tick count stays empty instead of becoming 0, which is refused as a value further
    // down.
    EXPECT_FALSE(none.options->ticks);
    EXPECT_EQ(none.options->contentWidth, 320.0f);
    EXPECT_EQ(none.options->orientation, 1);

    const auto all = parse({"--root", "/tmp/d", "--ticks=3", "--content-width", "480",
                            "--orientation", "3", "--no-view"});
    // Stops here on failure, because the lines below dereference the options.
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
    // glibc's printf writes "(null)" for a null string, so this catches a help text put together
    // from a missing name.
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
    // One newline ends the problem and one ends the hint, as in "widget-host: Unknown option
    // --bogus", then the "Try" line.
    EXPECT_EQ(std::count(parsed.message.begin(), parsed.message.end(), '\n'), 2)
        << "the problem and the hint, not the whole usage:\n"
        << parsed.message;
}

// "3x" starts with a good number, so the whole value has to be checked. "nan" is readable as a
// float, yet compares false with any limit, so a plain "too small" test would let it pass.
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
                                           std::vector<std::string>{"stray"},
                                           // Only whole names; switches take no value.
                                           std::vector<std::string>{"--tick", "2"},
                                           std::vector<std::string>{"--no-view=1"},
                                           std::vector<std::string>{"-x"},
                                           std::vector<std::string>{"--root"},
                                           std::vector<std::string>{"--", "--no-view"}));

struct NamedProblem {
    std::vector<std::string> args;
    const char* firstLine;
};

class NamedHostOptionProblems : public ::testing::TestWithParam<NamedProblem> {};

TEST_P(NamedHostOptionProblems, sayWhichOptionOrValue) {
    const auto parsed = parse(GetParam().args);
    EXPECT_EQ(parsed.message.substr(0, parsed.message.find('\n')), GetParam().firstLine);
}

// An unknown option is quoted with its value, "--tick=2", while a known switch given a value is
// named alone, "--print". A good option ahead of the bad one doesn't change the message.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    NamedHostOptionProblems,
    ::testing::Values(
        NamedProblem{{"--bogus"}, "widget-host: Unknown option --bogus"},
        NamedProblem{{"--no-view", "--tick=2"}, "widget-host: Unknown option --tick=2"},
        NamedProblem{{"-x"}, "widget-host: Unknown option -x"},
        NamedProblem{{"--ticks"}, "widget-host: Missing argument for --ticks"},
        NamedProblem{{"--print=yes"}, "widget-host: Option --print takes no value"},
        NamedProblem{{"--ticks", "2", "extra"}, "widget-host: unexpected argument 'extra'"},
        NamedProblem{{"--scale", "3"}, "widget-host: --scale takes 1 or 2, not '3'"}));

// An option that needs a value takes the next argument whatever it looks like: "--snapshot"
// consumes "--print", so print stays false and parsing goes on at "--page".
TEST(HostOptions, valuesComeSeparateOrAfterAnEqualsSignAndMayLookLikeOptions) {
    const auto parsed = parse({"--root=/tmp/a", "--snapshot", "--print", "--page", "2"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->root, "/tmp/a");
    EXPECT_EQ(parsed.options->snapshot, "--print");
    EXPECT_FALSE(parsed.options->print);
    EXPECT_EQ(parsed.options->page, 2);
}

TEST(HostOptions, eachParseStartsAfresh) {
    ASSERT_FALSE(parse({"--bogus"}).options);
    const auto parsed = parse({"--no-view", "--ticks", "4"});
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_TRUE(parsed.options->noView);
    EXPECT_EQ(parsed.options->ticks, 4);
}

TEST(HostOptions, helpListsEveryOptionWithItsValue) {
    const std::string help = parse({"--help"}).message;
    // The newline and two spaces before the name and the space after it tie the match to the start
    // of a help line and to the whole spelling, so a mention inside a description doesn't count.
    for (const char* option : {"--root=DIR", "--ticks=N", "--content-width=W", "--orientation=N",
                               "--no-view", "--headless", "--redraw-stats", "--snapshot=FILE.png",
                               "--page=N", "--print", "--dump-views=FILE.json", "--scale=1|2",
                               "--action=N", "--sheet-snapshot=FILE.png", "--version"})
        EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

}  // namespace
