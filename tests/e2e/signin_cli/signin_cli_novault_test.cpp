// The command-line sign-in modes of the real kovra-lorvane on a session bus without any Secret
// Service: the state reads as signed out, the sign-out fails with "no-vault" and moves nothing.
#include <signin/store.hpp>
#include <test_support/child_process.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;

TEST(SigninCliWithoutVault, StateReadsAsSignedOut)
{
    auto child = test_support::ChildProcess::spawn({ LORVANE_PROGRAM, "--kovra-signin-state" });
    ASSERT_EQ(child->wait(30s), 0);
    EXPECT_EQ(child->stdout_text(), "shared sign-in: signed out\n");
    EXPECT_EQ(child->stderr_text(), "");
}

TEST(SigninCliWithoutVault, SignOutFailsWithNoVaultAndLeavesTheMarker)
{
    auto child = test_support::ChildProcess::spawn({ LORVANE_PROGRAM, "--kovra-signout" });
    ASSERT_EQ(child->wait(30s), 2);
    EXPECT_EQ(child->stdout_text(), "");
    EXPECT_EQ(child->stderr_text(), "shared sign-in: sign-out failed (no-vault)\n");
    EXPECT_EQ(signin::read_signed_out_at(signin::signin_dir()), 0);
    EXPECT_FALSE(std::filesystem::exists(signin::signin_dir() / "device.lock"));
}

} // namespace
