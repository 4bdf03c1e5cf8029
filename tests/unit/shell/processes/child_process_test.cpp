#include "processes/child_process.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;

TEST(RunAndWait, GivesTheExitStatus)
{
    auto status = shell::run_and_wait({ "sh", "-c", "exit 7" }, shell::ChildStream::Discard,
                                      shell::ChildStream::Discard, 5000ms);
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(*status, 7);
}

// With SIGCHLD ignored the kernel reaps the child itself and the wait fails with ECHILD: that
// tells nothing of how it ended, so `false` must not come back as a success.
TEST(RunAndWait, WaitThatFailsIsAFailureNotStatusZero)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
    auto status = shell::run_and_wait({ "false" }, shell::ChildStream::Discard, shell::ChildStream::Discard, 5000ms);
    sigaction(SIGCHLD, &previous, nullptr);
    ASSERT_FALSE(status.has_value()) << "status " << *status;
    EXPECT_EQ(status.error(), "No child processes");
}

} // namespace
