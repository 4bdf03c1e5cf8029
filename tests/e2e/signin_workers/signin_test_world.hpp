#pragma once

// Small helpers shared by the shell's sign-in tests in the test world: scripted platform replies,
// the requests that reached the platform, and the record in the real Secret Service.

#include <signin/store.hpp>
#include <test_support/fake_platform.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace signin_world {

// A ticket of the 16 bytes the platform's ticket reply must at least carry.
inline constexpr std::string_view kTicket = "T-0123456789abcdef";
inline constexpr std::string_view kUserId = "user-42";
inline constexpr std::string_view kRefresh = "refresh-0123456789abcdef";

// A record that another shell of the same user left behind.
inline constexpr std::string_view kOldUserId = "old-user";
inline constexpr std::string_view kOldRefresh = "old-refresh-0123456789";

using test_support::post_reply;

inline test_support::ScriptedReply ticket_reply(int status = 200, nlohmann::json body = { { "ticket", kTicket } })
{
    return post_reply("/api/sso/ticket", status, std::move(body));
}

inline nlohmann::json session_body(std::string_view user_id = kUserId, std::string_view refresh = kRefresh)
{
    return { { "user", { { "id", user_id } } }, { "token", "session-access-token" }, { "refreshToken", refresh } };
}

inline test_support::ScriptedReply session_reply(int status = 200, nlohmann::json body = session_body())
{
    return post_reply("/api/sso/client-session", status, std::move(body));
}

// The paths of every request the platform received (pages and reports left out), in order.
inline std::vector<std::string> api_paths(test_support::FakePlatform& platform)
{
    std::vector<std::string> paths;
    for (const auto& request : platform.requests())
        if (request.path.starts_with("/api/"))
            paths.push_back(request.path);
    return paths;
}

inline void store_record(std::string_view user_id = kOldUserId, std::string_view refresh = kOldRefresh)
{
    auto record = signin::make_shared_record(user_id, refresh);
    ASSERT_TRUE(record.has_value());
    ASSERT_TRUE(signin::write_shared_record(signin::make_signin_context(), signin::shared_record_json(*record))
                    .has_value());
}

// The stored record, none when there is none; fails the test when the store cannot be read.
inline std::optional<signin::SharedRecord> stored_record()
{
    auto read = signin::read_shared_record(signin::make_signin_context());
    if (auto* found = std::get_if<signin::RecordFound>(&read))
        return found->record;
    EXPECT_FALSE(std::holds_alternative<signin::RecordFailed>(read)) << std::get<signin::RecordFailed>(read).error;
    return std::nullopt;
}

// A test that starts with a fake platform that has forgotten every earlier script and request, and
// knows the sign-in directory of the test's home.
class SigninWorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_platform.reset();
        m_dir = signin::signin_dir();
    }

    std::filesystem::path lock_file() const { return m_dir / "device.lock"; }

    test_support::FakePlatform m_platform;
    std::filesystem::path m_dir;
};

} // namespace signin_world
