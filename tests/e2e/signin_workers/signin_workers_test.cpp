// The shell's sign-in workers against the fake platform over verified HTTPS and the real Secret
// Service of the test world: the reason word of every scripted platform reply, the log lines, the
// device lock and what is left in the store and the sign-out marker.
#include "signin_test_world.hpp"

#include "signin/signin_workers.hpp"

#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace signin_world;
using test_support::FakePlatform;
using test_support::ScriptedReply;

// Picks the function a table row drives. Mint starts from an access token and asks for a ticket
// and then a session; Adopt already has the ticket and asks for the session alone.
enum class Worker { Mint, Adopt };

// One row of the reason table. The replies may outnumber the requests in sent: a later reply
// scripted as good shows that the worker stopped by its own decision and not for want of an
// answer.
struct Case {
    std::string_view name;
    Worker worker;
    // The access token for Mint, the ticket for Adopt.
    std::string secret;
    std::vector<ScriptedReply> replies;
    std::optional<std::string_view> word; // none: the record is written
    std::vector<std::string> sent;        // the platform paths requested, in order
};

// GoogleTest finds this by its name and parameter type and prints the row's name in failure
// messages instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// These two stand above kCases because objects at namespace scope in one file are initialised in
// the order they are defined, and the table copies them.
const std::string kTicketPath = "/api/sso/ticket";
const std::string kSessionPath = "/api/sso/client-session";

// The body is taken by value, so the key is erased from a copy and the caller's object keeps it.
nlohmann::json without(nlohmann::json body, const char* key)
{
    body.erase(key);
    return body;
}

const Case kCases[] = {
    { "mint_writes_record", Worker::Mint, "page-access-token", { ticket_reply(), session_reply() }, std::nullopt,
      { kTicketPath, kSessionPath } },
    { "adopt_writes_record", Worker::Adopt, std::string(kTicket), { session_reply() }, std::nullopt, { kSessionPath } },
    { "mint_blank_token", Worker::Mint, " \t\n ", { ticket_reply(), session_reply() }, "bad-token", {} },
    { "mint_empty_token", Worker::Mint, "", { ticket_reply(), session_reply() }, "bad-token", {} },
    { "adopt_empty_ticket", Worker::Adopt, "", { session_reply() }, "bad-ticket", {} },
    { "adopt_blank_ticket", Worker::Adopt, "\u3000 ", { session_reply() }, "bad-ticket", {} },
    { "mint_ticket_401", Worker::Mint, "tok", { ticket_reply(401), session_reply() }, "refused", { kTicketPath } },
    { "mint_ticket_403", Worker::Mint, "tok", { ticket_reply(403), session_reply() }, "refused", { kTicketPath } },
    { "mint_ticket_500", Worker::Mint, "tok", { ticket_reply(500), session_reply() }, "unavailable", { kTicketPath } },
    { "mint_ticket_unscripted_404", Worker::Mint, "tok", {}, "unavailable", { kTicketPath } },
    { "mint_ticket_not_json", Worker::Mint, "tok", { ticket_reply(200, "ticket please"), session_reply() },
      "bad-reply", { kTicketPath } },
    { "mint_ticket_too_short", Worker::Mint, "tok", { ticket_reply(200, { { "ticket", "T-short" } }), session_reply() },
      "bad-reply", { kTicketPath } },
    { "mint_session_500", Worker::Mint, "tok", { ticket_reply(), session_reply(500) }, "unavailable",
      { kTicketPath, kSessionPath } },
    { "mint_session_401", Worker::Mint, "tok", { ticket_reply(), session_reply(401) }, "refused",
      { kTicketPath, kSessionPath } },
    { "mint_session_without_refresh_token", Worker::Mint, "tok",
      { ticket_reply(), session_reply(200, without(session_body(), "refreshToken")) }, "bad-reply",
      { kTicketPath, kSessionPath } },
    { "mint_session_refresh_token_15_bytes", Worker::Mint, "tok",
      { ticket_reply(), session_reply(200, session_body(kUserId, "refresh-0123456")) }, "no-vault",
      { kTicketPath, kSessionPath } },
    { "mint_session_user_id_with_dot", Worker::Mint, "tok",
      { ticket_reply(), session_reply(200, session_body("user.42")) }, "no-vault", { kTicketPath, kSessionPath } },
    { "adopt_session_403", Worker::Adopt, std::string(kTicket), { session_reply(403) }, "refused", { kSessionPath } },
    { "adopt_session_not_json", Worker::Adopt, std::string(kTicket), { session_reply(200, "{user") }, "bad-reply",
      { kSessionPath } },
    { "adopt_session_unscripted_404", Worker::Adopt, std::string(kTicket), {}, "unavailable", { kSessionPath } },
};

class SigninWorkers : public SigninWorldTest { };

// The parameter is mixed in here and not in SigninWorkers, because GetParam() works only in TEST_P
// tests and the TEST_F tests below share that base.
class WorkerReasons : public SigninWorkers, public ::testing::WithParamInterface<Case> { };

TEST_P(WorkerReasons, GivesTheReasonWordAndLeavesNoLock)
{
    const Case& c = GetParam();
    // store_record asserts inside a helper, which ends only the helper. The wrapper ends this test
    // as well, so no row runs without the old record that a failed worker has to leave alone.
    ASSERT_NO_FATAL_FAILURE(store_record());
    for (const auto& reply : c.replies)
        m_platform.script_reply(reply);

    ::testing::internal::CaptureStderr();
    // Only the worker runs between the start and end of the capture, which is what lets the log be
    // compared as a whole string below.
    auto outcome = c.worker == Worker::Mint ? shell::mint_worker(m_dir, c.secret) : shell::adopt_worker(m_dir, c.secret);
    const std::string log = ::testing::internal::GetCapturedStderr();

    const std::string name = c.worker == Worker::Mint ? "mint" : "adopt";
    auto record = stored_record();
    // A record must exist on both branches: the old one after a failure, the new one after a
    // success. A worker that deleted first and then failed would be caught here.
    ASSERT_TRUE(record.has_value());
    if (c.word) {
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), *c.word);
        EXPECT_EQ(log, "[kovra-signin] " + name + ": " + std::string(*c.word) + "\n");
        EXPECT_EQ(record->user_id, kOldUserId) << "a failed worker changed the store";
        EXPECT_EQ(record->refresh_token, kOldRefresh);
    } else {
        EXPECT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(log, "[kovra-signin] " + name + ": shared record written\n");
        EXPECT_EQ(record->v, 1);
        EXPECT_EQ(record->user_id, kUserId);
        EXPECT_EQ(record->refresh_token, kRefresh);
    }
    EXPECT_EQ(api_paths(m_platform), c.sent);
    EXPECT_FALSE(std::filesystem::exists(lock_file())) << "the lock file was left behind";
    // An empty sent list marks the rows with a blank secret. The check relies on nothing before
    // the worker creating m_dir, so neither SetUp nor store_record may start doing so.
    if (c.sent.empty()) {
        EXPECT_FALSE(std::filesystem::exists(m_dir)) << "a blank secret must not even take the lock";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WorkerReasons, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninWorkers, MintSendsTheTokenAsBearerAndAdoptTheTicketUntrimmed)
{
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());
    ASSERT_TRUE(shell::mint_worker(m_dir, "page-access-token").has_value());
    auto tickets = m_platform.requests_to("/api/sso/ticket");
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_EQ(tickets[0].headers["authorization"], "Bearer page-access-token");
    auto sessions = m_platform.requests_to("/api/sso/client-session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sessions[0].body), nlohmann::json({ { "ticket", kTicket } }));

    // Forgets the mint's requests, so the lists read below hold the adopt's request alone.
    m_platform.reset();
    m_platform.script_reply(session_reply());
    // Blankness is judged without the surrounding spaces, yet the ticket is sent exactly as given,
    // spaces included.
    const std::string padded = " " + std::string(kTicket) + " ";
    ASSERT_TRUE(shell::adopt_worker(m_dir, padded).has_value());
    sessions = m_platform.requests_to("/api/sso/client-session");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(sessions[0].body), nlohmann::json({ { "ticket", padded } }));
    EXPECT_FALSE(sessions[0].headers.contains("authorization"));
}

TEST_F(SigninWorkers, HeldLockGivesBusyAndSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // With good replies waiting, a mint that ignored the lock would succeed and be seen in the
    // outcome, the requests and the store.
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());
    // The test itself is the other holder. It keeps the lock to the end of the test, so both
    // workers use up their whole wait.
    auto held = signin::acquire_device_lock(m_dir, 1s);
    ASSERT_TRUE(held.has_value());
    const std::int64_t marker = signin::read_signed_out_at(m_dir);

    const auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    auto minted = shell::mint_worker(m_dir, "page-access-token");
    auto forgot = shell::forget_worker(m_dir);
    const std::string log = ::testing::internal::GetCapturedStderr();

    // The workers run one after the other, so the waits add up: 3 s + 3 s = 6 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 6s) << "each worker waits 3 s for the lock";
    ASSERT_FALSE(minted.has_value());
    EXPECT_EQ(minted.error(), "busy");
    ASSERT_FALSE(forgot.has_value());
    EXPECT_EQ(forgot.error(), "busy");
    EXPECT_EQ(log, "[kovra-signin] mint: busy\n[kovra-signin] forget: busy\n");
    EXPECT_TRUE(api_paths(m_platform).empty());
    EXPECT_EQ(signin::read_signed_out_at(m_dir), marker);
    EXPECT_EQ(stored_record()->user_id, kOldUserId);
    // A worker that gives up must not clean up a lock file it never owned, or a third party could
    // take the lock while the holder is still at work.
    EXPECT_TRUE(std::filesystem::exists(lock_file())) << "the other holder's lock file was removed";
}

// Whatever becomes of the logout request, the record goes and the marker moves.
struct LogoutCase {
    std::string_view name;
    std::optional<ScriptedReply> reply; // none: unscripted (404)
};

void PrintTo(const LogoutCase& c, std::ostream* os) { *os << c.name; }

// Built as an ordinary 200 and then marked as dropped, so the worker sees a broken connection and
// no status at all.
ScriptedReply dropped_logout()
{
    ScriptedReply reply = post_reply("/api/auth/logout", 200, nullptr);
    reply.drop = true;
    return reply;
}

// The rows carry no expected result because it is the same for all of them: sign-out on this
// device doesn't depend on the platform's answer.
const LogoutCase kLogoutCases[] = {
    { "ok_200", post_reply("/api/auth/logout", 200, { { "ok", true } }) },
    { "server_error_500", post_reply("/api/auth/logout", 500, "down") },
    { "refused_401", post_reply("/api/auth/logout", 401, nullptr) },
    { "unscripted_404", std::nullopt },
    { "connection_dropped", dropped_logout() },
};

class SignOutWithRecord : public SigninWorkers, public ::testing::WithParamInterface<LogoutCase> { };

TEST_P(SignOutWithRecord, DeletesTheRecordAndMovesTheMarker)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    if (GetParam().reply)
        m_platform.script_reply(*GetParam().reply);
    const std::int64_t before = signin::read_signed_out_at(m_dir);

    ::testing::internal::CaptureStderr();
    auto outcome = shell::forget_worker(m_dir);
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // The value tells whether a record was removed; true here, false when there was none to
    // remove.
    EXPECT_TRUE(*outcome);
    EXPECT_EQ(log, "[kovra-signin] forget: record removed\n");
    EXPECT_FALSE(stored_record().has_value());
    EXPECT_GT(signin::read_signed_out_at(m_dir), before);
    EXPECT_FALSE(std::filesystem::exists(lock_file()));

    auto logouts = m_platform.requests_to("/api/auth/logout");
    ASSERT_EQ(logouts.size(), 1u);
    // Compared as text and not as parsed JSON, so the order of the keys and the absence of spaces
    // count as well.
    EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":")" + std::string(kOldRefresh) + "\"}");
    EXPECT_FALSE(logouts[0].headers.contains("authorization"));
    // Together with the single logout above, this rules out a retry or any other call, even after
    // a 500 or a dropped connection.
    EXPECT_EQ(api_paths(m_platform).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(LogoutOutcomes, SignOutWithRecord, ::testing::ValuesIn(kLogoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninWorkers, SignOutWithoutRecordSendsNothingAndStillMovesTheMarker)
{
    ::testing::internal::CaptureStderr();
    auto first = shell::forget_worker(m_dir);
    const std::int64_t after_first = signin::read_signed_out_at(m_dir);
    // The second sign-out calls the inner function, which doesn't log its result, so the log still
    // holds a single line.
    auto second = shell::sign_out_everywhere(signin::make_signin_context(m_dir));
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(*first);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(log, "[kovra-signin] forget: no record\n");
    EXPECT_GT(after_first, 0);
    // Strictly greater, although the second sign-out follows at once: each sign-out must leave a
    // later marker than the one before.
    EXPECT_GT(signin::read_signed_out_at(m_dir), after_first);
    EXPECT_TRUE(api_paths(m_platform).empty());
}

TEST_F(SigninWorkers, SignOutHoldsTheLockAcrossTheLogoutAndMovesTheMarkerAfterTheDelete)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    ScriptedReply slow = post_reply("/api/auth/logout", 200, nullptr);
    // Holds the sign-out inside its logout request long enough for the checks below, of which the
    // try for the lock alone may take 100 ms.
    slow.delay_ms = 1500;
    m_platform.script_reply(slow);
    const std::int64_t before = signin::read_signed_out_at(m_dir);

    std::optional<std::expected<bool, shell::SigninError>> outcome;
    std::thread worker([&] { outcome = shell::sign_out_everywhere(signin::make_signin_context(m_dir)); });
    auto pending = m_platform.wait_for_request("/api/auth/logout", 10s);
    ASSERT_TRUE(pending.has_value());
    // While the platform is still answering: the lock is taken, the record is still there and the
    // marker has not moved.
    auto contender = signin::acquire_device_lock(m_dir, 100ms);
    EXPECT_FALSE(contender.has_value());
    EXPECT_TRUE(stored_record().has_value());
    EXPECT_EQ(signin::read_signed_out_at(m_dir), before);
    // The worker thread writes outcome, so it may be read only after this join.
    worker.join();

    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->has_value());
    // The first star opens the optional, the second the expected inside it; what is left is
    // whether a record was removed.
    EXPECT_TRUE(**outcome);
    EXPECT_FALSE(stored_record().has_value());
    EXPECT_GT(signin::read_signed_out_at(m_dir), before);
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

TEST_F(SigninWorkers, MarkerThatCannotBeWrittenIsLoggedWithoutTheToken)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // A directory where the marker file belongs: the write fails, the sign-out itself does not.
    std::filesystem::create_directories(m_dir / "signed-out-at");
    // create_directories also made m_dir, with a mode that depends on the umask. Setting it to the
    // owner alone leaves the marker path as the one unusual thing in the directory.
    std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);

    ::testing::internal::CaptureStderr();
    auto outcome = shell::forget_worker(m_dir);
    const std::string log = ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(*outcome);
    EXPECT_FALSE(stored_record().has_value());
    // Searched for and not compared whole, because two lines are expected and this one may go on
    // after the quoted text.
    EXPECT_NE(log.find("[kovra-signin] sign-out: the sign-out marker could not be written"), std::string::npos)
        << log;
    EXPECT_NE(log.find("[kovra-signin] forget: record removed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(kOldRefresh), std::string::npos) << "a token reached the log";
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The world's Secret Service (its gnome-keyring-daemon, the owner of the bus name), stopped with
// SIGSTOP until resume() or destruction: a call into it then gets no answer until it continues or
// the bus gives up on the call (25 s).
class StoppedKeyring {
public:
    // The bus is asked for the process behind the service name and answers in the form "(uint32
    // 1234,)", from which 1234 is read. Nothing is thrown on failure; stopped() then stays false,
    // so a test has to check it.
    StoppedKeyring()
    {
        std::FILE* out = popen("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                               "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets",
                               "r");
        if (!out)
            return;
        unsigned long pid = 0;
        if (std::fscanf(out, "(uint32 %lu,)", &pid) == 1)
            m_pid = static_cast<pid_t>(pid);
        pclose(out);
        // The check for a positive pid matters: with the initial -1, kill would signal every
        // process the user may signal.
        m_stopped = m_pid > 0 && kill(m_pid, SIGSTOP) == 0;
    }
    // Continues the daemon even when a failed assertion leaves the test early; otherwise later
    // users of the keyring would hang on it.
    ~StoppedKeyring() { resume(); }
    // A copy would share the pid and send a second SIGCONT on its own schedule, perhaps while the
    // other object still counts on the daemon being stopped.
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    bool stopped() const { return m_stopped; }
    // May be called repeatedly: the flag is cleared the first time, so the destructor does nothing
    // after an explicit call.
    void resume()
    {
        if (m_stopped)
            kill(m_pid, SIGCONT);
        m_stopped = false;
    }

private:
    pid_t m_pid = -1;
    bool m_stopped = false;
};

// A holder that waits inside one Secret Service call for longer than the 20 s after which a lock
// file counts as abandoned is still alive: other copies of the program, trying all along, are
// told "busy", and what is left in the store is what the holder's own operation wrote.
TEST_F(SigninWorkers, HolderBlockedInTheSecretServiceKeepsTheLockUntilItEnds)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());
    // Stopped only after store_record, which needs an answer from the keyring itself.
    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped());

    std::optional<std::expected<void, std::string>> minted;
    std::thread holder([&] { minted = shell::mint_worker(m_dir, "page-access-token"); });
    // Once the session is there, the holder's next step, writing the record, waits for the keyring.
    const bool has_session = m_platform.wait_for_request("/api/sso/client-session", 10s).has_value();
    const auto blocked = std::chrono::steady_clock::now();
    // A sign-out starts every 2 s and waits its 3 s for the lock, so they try all along until about
    // 23 s, past the 20 s; the keyring continues before the bus would give up on the holder's
    // call (25 s).
    std::vector<std::unique_ptr<test_support::ChildProcess>> signouts;
    // Eleven sign-outs start at 0, 2, ... 20 s and each waits 3 s, so neighbours overlap by a
    // second and the last gives up at about 23 s. If the holder never got its session, none is
    // started.
    for (int i = 0; has_session && i <= 10; ++i) {
        // Sleeping until a fixed point, not for 2 s at a time, keeps the time spent starting
        // processes from adding up and pushing the end towards the 25 s limit.
        std::this_thread::sleep_until(blocked + i * 2s);
        signouts.push_back(test_support::ChildProcess::spawn({ LORVANE_PROGRAM, "--kovra-signout" }));
    }
    for (auto& signout : signouts) {
        // A sign-out that finds the lock taken ends with exit code 2.
        EXPECT_EQ(signout->wait(10s), 2) << signout->stdout_text() << signout->stderr_text();
        EXPECT_NE(signout->stderr_text().find("shared sign-in: sign-out failed (busy)\n"), std::string::npos)
            << signout->stderr_text();
    }
    const auto contended = std::chrono::steady_clock::now() - blocked;
    // Must come before the join, since the holder is waiting for the keyring, and before
    // stored_record(), which would wait for it too.
    keyring.resume();
    holder.join();

    // Asserted only after the join: a fatal assertion returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    ASSERT_TRUE(has_session) << "the holder never asked for its session";
    // Proves that the contention really outlasted the 20 s limit; a shorter run would pass the
    // other checks without testing it.
    EXPECT_GT(contended, 22s);
    ASSERT_TRUE(minted.has_value());
    EXPECT_TRUE(minted->has_value()) << minted->error();
    auto record = stored_record();
    ASSERT_TRUE(record.has_value()) << "a contender signed the user out under the holder";
    EXPECT_EQ(record->user_id, kUserId);
    EXPECT_EQ(record->refresh_token, kRefresh);
    // No contender got as far as reading the record and sending its token to the platform.
    EXPECT_TRUE(m_platform.requests_to("/api/auth/logout").empty());
    EXPECT_FALSE(std::filesystem::exists(lock_file()));
}

// The record was read, the keyring stops during the logout request, and the deletion gets no
// answer: the sign-out fails with "no-vault", and the marker, which moves only after a deletion,
// stays where it was. The lock is free afterwards.
TEST_F(SigninWorkers, DeletionThatFailsLeavesTheMarkerWhereItWas)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    ScriptedReply slow = post_reply("/api/auth/logout", 200, nullptr);
    // Gives the test time to find and stop the daemon between the arrival of the logout and the
    // deletion that follows it.
    slow.delay_ms = 1500;
    m_platform.script_reply(slow);
    // Puts a real marker in place first, so the check at the end compares against a written value
    // and not just against an absent file.
    ASSERT_TRUE(signin::write_signed_out_at(m_dir));
    const std::int64_t before = signin::read_signed_out_at(m_dir);

    std::optional<std::expected<bool, shell::SigninError>> outcome;
    std::thread worker([&] { outcome = shell::sign_out_everywhere(signin::make_signin_context(m_dir)); });
    const bool logging_out = m_platform.wait_for_request("/api/auth/logout", 10s).has_value();
    // Has to be created after the logout has arrived: stopped any earlier, the keyring would block
    // the reading of the record, and the deletion would never be reached.
    StoppedKeyring keyring;
    const bool stopped = keyring.stopped();
    // Joined while the keyring is still stopped, so that the deletion runs out of time; resuming
    // first would let it succeed.
    worker.join();
    keyring.resume();

    ASSERT_TRUE(logging_out);
    ASSERT_TRUE(stopped);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->has_value());
    EXPECT_EQ(outcome->error(), shell::SigninError::no_vault());
    EXPECT_EQ(signin::read_signed_out_at(m_dir), before);
    EXPECT_TRUE(stored_record().has_value());
    // A wait of 0 ms succeeds only if the lock is already free. The lock taken here is a temporary
    // and is given back at the end of the statement.
    EXPECT_TRUE(signin::acquire_device_lock(m_dir, 0ms).has_value());
}

} // namespace
