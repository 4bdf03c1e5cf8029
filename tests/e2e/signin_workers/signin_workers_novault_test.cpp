// The shell's sign-in workers on a session bus without any Secret Service: the store's failures
// become "no-vault", nothing is left half done, and the sign-out marker stays where it was.
#include "signin_test_world.hpp"

#include "signin/signin_workers.hpp"

#include <test_support/fake_platform.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace signin_world;

class WorkersWithoutVault : public SigninWorldTest { };

// Both ways in are tried, the logging worker and the plain function under it. Each must report the
// same failure, one as a word and the other as an error value.
TEST_F(WorkersWithoutVault, SignOutGivesNoVaultAndLeavesTheMarker)
{
    ::testing::internal::CaptureStderr();
    auto forgot = shell::forget_worker(m_dir);
    auto direct = shell::sign_out_everywhere(signin::make_signin_context(m_dir));
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(forgot.has_value());
    EXPECT_EQ(forgot.error(), "no-vault");
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error(), shell::SigninError::no_vault());
    // The log is compared whole: forget_worker writes its one line, and sign_out_everywhere,
    // called inside the same capture, adds nothing.
    EXPECT_EQ(log, "[kovra-signin] forget: no-vault\n");
    // A marker that was never written reads as 0, so this and the missing file below state the
    // same thing twice.
    EXPECT_EQ(signin::read_signed_out_at(m_dir), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "signed-out-at"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "device.lock"));
    EXPECT_TRUE(api_paths(m_platform).empty()) << "no record was read, so no logout is due";
}

TEST_F(WorkersWithoutVault, MintWhoseRecordCannotBeStoredGivesNoVault)
{
    // Both replies are good, which leaves storing the record as the step that fails.
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());

    ::testing::internal::CaptureStderr();
    auto minted = shell::mint_worker(m_dir, "page-access-token");
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_FALSE(minted.has_value());
    EXPECT_EQ(minted.error(), "no-vault");
    EXPECT_EQ(log, "[kovra-signin] mint: no-vault\n");
    // The store is reached last, after the ticket and the session were both fetched.
    EXPECT_EQ(api_paths(m_platform), (std::vector<std::string> { "/api/sso/ticket", "/api/sso/client-session" }));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "device.lock"));
}

} // namespace
