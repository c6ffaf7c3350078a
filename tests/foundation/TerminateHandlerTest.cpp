/*
 * Checks, in the child processes of gtest's death tests, that std::terminate prints its reason to
 * stderr and ends by SIGABRT.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <exception>
#include <stdexcept>

namespace {

[[noreturn]] void failDeepInside() { throw std::runtime_error("the ledger is gone"); }

// The exception cannot leave a noexcept function, so std::terminate runs while it is still the
// current one.
void escapeThroughNoexcept() noexcept { failDeepInside(); }

TEST(TerminateHandlerDeathTest, anUncaughtExceptionSaysItsTypeAndMessageAndAborts) {
    EXPECT_EXIT(escapeThroughNoexcept(), testing::KilledBySignal(SIGABRT),
                "terminate called after throwing an instance of '[^']*runtime_error'\n"
                "  what\\(\\):  the ledger is gone\n");
}

TEST(TerminateHandlerDeathTest, aTerminateWithoutAnExceptionSaysSoAndAborts) {
    EXPECT_EXIT(std::terminate(), testing::KilledBySignal(SIGABRT),
                "terminate called without an active exception\n");
}

}  // namespace
