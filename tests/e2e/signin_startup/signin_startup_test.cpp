// The start-up sign-in of the real shell in the test world: a stored record is refreshed, rotated
// in the Secret Service and exchanged for a ticket, and the main window opens signed in through
// the platform's hand-off address; every other outcome is one logged reason, the store left as
// that reason says, and a window on the start address.

#include "shell_world.hpp"

#include <signin/store.hpp>
#include <signin/url.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace shell_world;
using test_support::FakePlatform;
using test_support::ScriptedReply;

constexpr std::string_view kAccess = "access-token-from-refresh-7f3a";
constexpr std::string_view kRotated = "rotated-refresh-0123456789abcdef";
constexpr std::string_view kTicket = "ticket-5e9c0d4b7a21f836";

const std::string kOwnSignin = "[kovra-signin] start: own sign-in (";
const std::string kHandoffLine = "[kovra-signin] start: shared session \u2192 ticket hand-off\n";

ScriptedReply post(std::string path, int status, nlohmann::json body)
{
    return post_reply(std::move(path), status, std::move(body));
}

ScriptedReply dropped(std::string path)
{
    ScriptedReply reply = post(std::move(path), 200, nullptr);
    reply.drop = true;
    return reply;
}

ScriptedReply refresh_ok(std::string_view rotated = kRotated)
{
    return post("/api/auth/refresh", 200, { { "token", kAccess }, { "refreshToken", rotated } });
}

ScriptedReply ticket_ok()
{
    return post("/api/sso/ticket", 200, { { "ticket", kTicket } });
}

// The texts that must never appear in the shell's output.
void expect_no_secret_in(const std::string& log)
{
    for (std::string_view secret : { kStoredRefresh, kAccess, kRotated, kTicket })
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log carries " << secret << ":\n" << log;
}

class StartupTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_platform.reset();
        serve_panel(m_platform, { "/app/lorvane", "/app/other" });
    }

    FakePlatform m_platform;
};

// ---- The hand-off ------------------------------------------------------------------------------

struct HandoffCase {
    std::string_view name;
    std::vector<std::string> args; // after the program name
    std::string_view start;        // the start address the window ends on
    std::string_view next;         // the hand-off's "next" as the platform decodes it
};

void PrintTo(const HandoffCase& c, std::ostream* out) { *out << c.name; }

class StartupHandoff : public StartupTest, public testing::WithParamInterface<HandoffCase> { };

TEST_P(StartupHandoff, OpensSignedInThroughTheTicketHandOff)
{
    const HandoffCase& c = GetParam();
    store_record();
    m_platform.script_reply(refresh_ok());
    m_platform.script_reply(ticket_ok());
    const std::int64_t before = signin::now_millis();

    auto shell = Shell::start(c.args);
    auto load = wait_for_load(m_platform, 1);
    ASSERT_TRUE(load) << shell->log();

    // The page arrives at the start address, with the panel global on it too.
    EXPECT_EQ(load->value("href", ""), c.start);
    EXPECT_EQ(load->value("panel", ""), c.start);
    EXPECT_EQ(shell->lines(kHandoffLine), 1u) << shell->log();
    EXPECT_EQ(shell->lines(kOwnSignin), 0u) << shell->log();

    // Refresh with the stored token, then a ticket for the new access token, then the hand-off.
    std::vector<std::string> api;
    for (const auto& request : m_platform.requests())
        if (request.path.starts_with("/api/"))
            api.push_back(request.method + " " + request.path);
    EXPECT_EQ(api, (std::vector<std::string> { "POST /api/auth/refresh", "POST /api/sso/ticket", "GET /api/sso/session" }));

    auto refresh = m_platform.requests_to("/api/auth/refresh");
    ASSERT_EQ(refresh.size(), 1u);
    EXPECT_EQ(refresh[0].host, "www.kovra.example");
    EXPECT_EQ(refresh[0].scheme, "https");
    EXPECT_EQ(nlohmann::json::parse(refresh[0].body), nlohmann::json({ { "refreshToken", kStoredRefresh } }));
    EXPECT_EQ(header(refresh[0], "authorization"), "");

    auto ticket = m_platform.requests_to("/api/sso/ticket");
    ASSERT_EQ(ticket.size(), 1u);
    EXPECT_EQ(header(ticket[0], "authorization"), "Bearer " + std::string(kAccess));

    auto session = m_platform.requests_to("/api/sso/session");
    ASSERT_EQ(session.size(), 1u);
    EXPECT_EQ(session[0].host, "www.kovra.example");
    std::string query = session[0].query;
    EXPECT_EQ(query, "ticket=" + std::string(kTicket) + "&next=" + signin::percent_encode_unreserved(c.next));

    // The page after the hand-off carries the session cookie the platform set.
    std::optional<test_support::RecordedRequest> page;
    for (const auto& request : m_platform.requests())
        if (request.path.starts_with("/app/"))
            page = request;
    ASSERT_TRUE(page);
    EXPECT_NE(header(*page, "cookie").find("kovra_session=" + std::string(kTicket)), std::string::npos)
        << header(*page, "cookie");

    // The store holds the rotated record of the same user, stamped now.
    auto record = stored_record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->user_id, kUserId);
    EXPECT_EQ(record->refresh_token, kRotated);
    EXPECT_GE(record->updated_at, before);

    // The lock was released: another sign-in operation takes it at once.
    auto lock = signin::acquire_device_lock(signin::signin_dir(), std::chrono::milliseconds(0));
    EXPECT_TRUE(lock.has_value());

    expect_no_secret_in(shell->log());
}

const HandoffCase kHandoffCases[] = {
    { "built_in_start_address", {}, kStartAddress, "/app/lorvane?standalone=1&sv=1.1.0.16" },
    { "start_address_from_the_command_line", { "https://www.kovra.example/app/other?x=1&y=%C3%A9#top" },
      "https://www.kovra.example/app/other?x=1&y=%C3%A9#top", "/app/other?x=1&y=%C3%A9#top" },
};

INSTANTIATE_TEST_SUITE_P(Startup, StartupHandoff, testing::ValuesIn(kHandoffCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every reason it gives up ------------------------------------------------------------------

enum class StoreAfter { Absent, Unchanged, Rotated };

struct FailureCase {
    std::string_view name;
    bool record;                        // a valid record is stored before the start
    bool hold_lock;                     // the test holds the device lock through the start
    std::vector<ScriptedReply> replies; // scripted before the start
    std::string_view word;
    StoreAfter store;
    std::vector<std::string> api; // the sign-in requests made, in order
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartupFailure : public StartupTest, public testing::WithParamInterface<FailureCase> { };

TEST_P(StartupFailure, LogsTheReasonAndOpensTheStartAddress)
{
    const FailureCase& c = GetParam();
    if (c.record)
        store_record();
    for (const auto& reply : c.replies)
        m_platform.script_reply(reply);
    std::optional<signin::DeviceLock> held;
    if (c.hold_lock) {
        auto lock = signin::acquire_device_lock(signin::signin_dir(), std::chrono::milliseconds(1000));
        ASSERT_TRUE(lock.has_value());
        held.emplace(std::move(*lock));
    }

    auto shell = Shell::start();
    auto load = wait_for_load(m_platform, 1);
    ASSERT_TRUE(load) << shell->log();
    held.reset();

    EXPECT_EQ(load->value("href", ""), kStartAddress);
    EXPECT_EQ(load->value("panel", ""), kStartAddress);
    EXPECT_EQ(shell->lines(kOwnSignin + std::string(c.word) + ")\n"), 1u) << shell->log();
    EXPECT_EQ(shell->lines(kOwnSignin), 1u) << shell->log();
    EXPECT_EQ(shell->lines(kHandoffLine), 0u) << shell->log();

    std::vector<std::string> api;
    for (const auto& request : m_platform.requests())
        if (request.path.starts_with("/api/"))
            api.push_back(request.path);
    EXPECT_EQ(api, c.api);

    auto record = stored_record();
    switch (c.store) {
    case StoreAfter::Absent:
        EXPECT_FALSE(record) << record->refresh_token;
        break;
    case StoreAfter::Unchanged:
        ASSERT_TRUE(record);
        EXPECT_EQ(record->refresh_token, kStoredRefresh);
        break;
    case StoreAfter::Rotated:
        ASSERT_TRUE(record);
        EXPECT_EQ(record->user_id, kUserId);
        EXPECT_EQ(record->refresh_token, kRotated);
        break;
    }
    // Whatever the reason, the start let the lock go: another sign-in operation takes it at once.
    ASSERT_TRUE(shell->wait_for_line(kOwnSignin, std::chrono::seconds(10))) << shell->log();
    EXPECT_TRUE(signin::acquire_device_lock(signin::signin_dir(), std::chrono::milliseconds(0)).has_value());
    expect_no_secret_in(shell->log());
}

const std::string kRefresh = "/api/auth/refresh";
const std::string kTicketPath = "/api/sso/ticket";

const FailureCase kFailureCases[] = {
    { "no_record", false, false, {}, "no-record", StoreAfter::Absent, {} },
    { "lock_held_by_another_shell", true, true, {}, "busy", StoreAfter::Unchanged, {} },
    { "refresh_refused_401", true, false, { post(kRefresh, 401, { { "error", "revoked" } }) }, "refused",
      StoreAfter::Absent, { kRefresh } },
    { "refresh_refused_403", true, false, { post(kRefresh, 403, "forbidden") }, "refused", StoreAfter::Absent,
      { kRefresh } },
    { "refresh_500", true, false, { post(kRefresh, 500, "oops") }, "offline", StoreAfter::Unchanged, { kRefresh } },
    { "refresh_connection_dropped", true, false, { dropped(kRefresh) }, "offline", StoreAfter::Unchanged,
      { kRefresh } },
    { "refresh_reply_lacks_refresh_token", true, false, { post(kRefresh, 200, { { "token", kAccess } }) }, "offline",
      StoreAfter::Unchanged, { kRefresh } },
    { "refresh_token_as_a_number", true, false,
      { post(kRefresh, 200, { { "token", kAccess }, { "refreshToken", 1234567890123456789 } }) }, "offline",
      StoreAfter::Unchanged, { kRefresh } },
    { "rotated_token_of_15_characters", true, false, { refresh_ok("abcdefghijklmno") }, "no-vault",
      StoreAfter::Unchanged, { kRefresh } },
    { "ticket_refused_403", true, false, { refresh_ok(), post(kTicketPath, 403, "no") }, "refused",
      StoreAfter::Absent, { kRefresh, kTicketPath } },
    { "ticket_500", true, false, { refresh_ok(), post(kTicketPath, 500, "oops") }, "offline", StoreAfter::Rotated,
      { kRefresh, kTicketPath } },
    { "ticket_connection_dropped", true, false, { refresh_ok(), dropped(kTicketPath) }, "offline",
      StoreAfter::Rotated, { kRefresh, kTicketPath } },
};

INSTANTIATE_TEST_SUITE_P(Startup, StartupFailure, testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
