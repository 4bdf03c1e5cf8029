// The sign-out watcher of the real shell in the test world: a sign-out everywhere made elsewhere
// (the marker moved by the sign-in library's writer, or by the command-line sign-out of another
// copy of the program) makes the running shell log it, clear its browsing data and show its wall
// address, within a poll period or at once when its main window gains focus.

#include "shell_world.hpp"
#include "x_focus.hpp"

#include <signin/store.hpp>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace shell_world;
using Clock = std::chrono::steady_clock;

const std::string kElsewhere =
    "[kovra-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

// A start address of our own, so the wall address is told apart from the built-in address.
const std::string kWall = "https://www.kovra.example/app/other?wall=1";
constexpr std::string_view kTicket = "ticket-watch-0123456789abcdef";

// More than two poll periods: a watcher that would act has acted by then.
constexpr auto kQuiet = std::chrono::milliseconds(3500);
// Generous bound for "within a poll period" on a loaded machine; bench/signin measures it.
constexpr auto kReaction = std::chrono::seconds(6);

// Waits `span` without the program under test getting any help from this thread.
void pause_for(std::chrono::milliseconds span)
{
    test_support::wait_until([] { return false; }, span, std::chrono::milliseconds(50));
}

// The page request of the load that was reported `index`-th (0 first): its cookie header.
std::string cookie_of_page_request(test_support::FakePlatform& platform, std::size_t index)
{
    std::size_t seen = 0;
    for (const auto& request : platform.requests()) {
        if (request.method != "GET" || (request.path != "/app/lorvane" && request.path != "/app/other"))
            continue;
        if (seen++ == index)
            return header(request, "cookie");
    }
    ADD_FAILURE() << "no page request number " << index;
    return {};
}

class SignoutWatchTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_platform.reset();
        serve_panel(m_platform, { "/app/lorvane", "/app/other" });
    }

    // Starts the shell on kWall, signed in through the start-up hand-off, and waits for its page.
    void start_signed_in()
    {
        store_record();
        m_platform.script_reply(post_reply("/api/auth/refresh", 200,
                                           { { "token", "access-watch-0123456789" },
                                             { "refreshToken", "rotated-watch-0123456789abcdef" } }));
        m_platform.script_reply(post_reply("/api/sso/ticket", 200, { { "ticket", kTicket } }));
        m_shell = Shell::start({ kWall });
        ASSERT_TRUE(wait_for_load(m_platform, 1)) << m_shell->log();
        ASSERT_NE(cookie_of_page_request(m_platform, 0).find(kTicket), std::string::npos)
            << "the start did not sign in:\n" << m_shell->log();
    }

    // Expects the reaction to a sign-out elsewhere number `n` (1 first): the log line, and a new
    // load of the wall address whose request carries no session cookie.
    void expect_reaction(std::size_t n)
    {
        ASSERT_TRUE(m_shell->wait_for_line(kElsewhere, kReaction, n)) << m_shell->log();
        auto load = wait_for_load(m_platform, n + 1);
        ASSERT_TRUE(load) << m_shell->log();
        EXPECT_EQ(load->value("href", ""), kWall);
        EXPECT_EQ(cookie_of_page_request(m_platform, n).find("kovra_session"), std::string::npos)
            << "the wall page was loaded with the old session";
    }

    // Expects that nothing happens for kQuiet: `lines` log lines and `pages` loads in all.
    void expect_rest(std::size_t lines, std::size_t pages)
    {
        pause_for(std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet));
        EXPECT_EQ(m_shell->lines(kElsewhere), lines) << m_shell->log();
        EXPECT_EQ(loads(m_platform).size(), pages);
    }

    test_support::FakePlatform m_platform;
    std::unique_ptr<Shell> m_shell;
};

TEST_F(SignoutWatchTest, ClearsTheSessionAndShowsTheWallAddressOnceWhenTheMarkerMoves)
{
    // A sign-out made before this start is not acted on.
    signin::write_signed_out_at(signin::signin_dir());
    ASSERT_NO_FATAL_FAILURE(start_signed_in());
    expect_rest(0, 1);

    signin::write_signed_out_at(signin::signin_dir());
    ASSERT_NO_FATAL_FAILURE(expect_reaction(1));
    // The next polls find the marker where the shell left it.
    expect_rest(1, 2);
}

TEST_F(SignoutWatchTest, ActsOnlyWhenTheMarkerPassesTheLastValueActedOn)
{
    ASSERT_NO_FATAL_FAILURE(start_signed_in());
    const auto dir = signin::signin_dir();
    signin::write_signed_out_at(dir);
    ASSERT_NO_FATAL_FAILURE(expect_reaction(1));

    // Removed by hand: it reads 0, below what was acted on.
    std::filesystem::remove(dir / "signed-out-at");
    expect_rest(1, 2);
    // Set back to a smaller value.
    std::ofstream(dir / "signed-out-at") << "1700000000000\n";
    expect_rest(1, 2);
    // Moved on again (the writer takes the larger of now and the old value plus one).
    signin::write_signed_out_at(dir);
    ASSERT_NO_FATAL_FAILURE(expect_reaction(2));
}

// Reads the names of the files opened in a directory, as inotify reports them.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& dir)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, dir.c_str(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // Drops what was reported so far.
    void drain()
    {
        while (wait_for("", std::chrono::milliseconds(0))) { }
    }

    // Waits until a file named `name` (any name when empty) is opened; true when it was.
    bool wait_for(std::string_view name, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                auto* event = reinterpret_cast<inotify_event*>(buffer + at);
                if (name.empty() || (event->len && name == event->name))
                    return true;
                at += sizeof(inotify_event) + event->len;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (got > 0)
                continue;
            if (left.count() <= 0)
                return false;
            pollfd p { m_fd, POLLIN, 0 };
            poll(&p, 1, int(std::min<long long>(left.count(), 100)));
        }
    }

private:
    int m_fd;
};

TEST_F(SignoutWatchTest, ActsAtOnceWhenTheMainWindowGainsFocus)
{
    const auto dir = signin::signin_dir();
    // The marker file exists, so every check of the shell shows up as an open of it.
    signin::write_signed_out_at(dir);
    ASSERT_NO_FATAL_FAILURE(start_signed_in());

    watch_test::XFocus x;
    ASSERT_TRUE(x.connected());
    auto window = x.window_of(m_shell->process().pid());
    ASSERT_TRUE(window) << "no window of the shell on the display";

    // Let the start-up focus changes settle, then meet the watcher just after one of its polls:
    // its next poll is a full period away.
    pause_for(std::chrono::milliseconds(2000));
    OpenWatch opens(dir);
    ASSERT_TRUE(opens.ok());
    ASSERT_TRUE(opens.wait_for("signed-out-at", std::chrono::seconds(5))) << "the watcher does not poll";
    const auto polled = Clock::now();

    signin::write_signed_out_at(dir);
    x.refocus(*window);
    ASSERT_TRUE(m_shell->wait_for_line(kElsewhere, kReaction)) << m_shell->log();
    const auto reacted = Clock::now();
    EXPECT_LT(reacted - polled, std::chrono::milliseconds(1200))
        << "the shell waited for its next poll instead of reacting to the focus";
    ASSERT_NO_FATAL_FAILURE(expect_reaction(1));
    expect_rest(1, 2);
}

TEST_F(SignoutWatchTest, CommandLineSignOutOfAnotherCopyReachesTheRunningShell)
{
    ASSERT_NO_FATAL_FAILURE(start_signed_in());
    auto signout = test_support::ChildProcess::spawn({ LORVANE_PROGRAM, "--kovra-signout" });
    auto status = signout->wait(std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << signout->stderr_text();
    EXPECT_EQ(signout->stdout_text(), "shared sign-in: signed out (record removed)\n");
    ASSERT_NO_FATAL_FAILURE(expect_reaction(1));
    EXPECT_FALSE(stored_record());
}

// A page at `path`, served once (a later load gets the platform's plain page), that calls the
// command `command` as soon as it has loaded and reports the outcome.
void serve_command_page_once(test_support::FakePlatform& platform, const std::string& path, std::string_view command)
{
    test_support::ScriptedReply reply;
    reply.method = "GET";
    reply.path = path;
    reply.times = 1;
    reply.headers = { { "content-type", "text/html; charset=utf-8" } };
    reply.body = std::string(R"HTML(<!doctype html><html><head><meta charset="utf-8"><script>
function report(body) {
  fetch("/_report", {method: "POST", headers: {"content-type": "application/json"}, body: JSON.stringify(body)});
}
addEventListener("load", function () {
  window.__KOVRA__.invoke(")HTML") + std::string(command) + R"HTML(", {}).then(
    function (value) { report({kind: "invoke", value: value}); },
    function (error) { report({kind: "invoke", error: String(error)}); });
});
</script></head><body>command page</body></html>)HTML";
    platform.script_reply(reply);
}

std::optional<nlohmann::json> wait_for_invoke(test_support::FakePlatform& platform)
{
    return platform.wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("kind", "") == "invoke"; }, std::chrono::seconds(30));
}

TEST_F(SignoutWatchTest, SignOutEverywhereInOneShellReachesTheOtherRunningShell)
{
    ASSERT_NO_FATAL_FAILURE(start_signed_in());
    serve_command_page_once(m_platform, "/app/cmd-forget", "kovra_signin_forget");
    auto signer = Shell::start({ "https://www.kovra.example/app/cmd-forget" });

    auto outcome = wait_for_invoke(m_platform);
    ASSERT_TRUE(outcome) << signer->log();
    EXPECT_EQ(outcome->value("value", nlohmann::json()), true) << outcome->dump() << "\n" << signer->log();
    ASSERT_NO_FATAL_FAILURE(expect_reaction(1));
    EXPECT_FALSE(stored_record());
}

TEST_F(SignoutWatchTest, ForgetHereIsNotActedOnAgainByTheShellsOwnWatcher)
{
    store_record();
    m_platform.script_reply(post_reply("/api/auth/refresh", 200,
                                       { { "token", "access-watch-0123456789" },
                                         { "refreshToken", "rotated-watch-0123456789abcdef" } }));
    m_platform.script_reply(post_reply("/api/sso/ticket", 200, { { "ticket", kTicket } }));
    serve_command_page_once(m_platform, "/app/cmd-forget-here", "kovra_signin_forget_here");
    m_shell = Shell::start({ "https://www.kovra.example/app/cmd-forget-here" });

    // The command itself shows the built-in start address, without the old session (the page that
    // called it is gone before its answer could be reported).
    ASSERT_TRUE(m_shell->wait_for_line("[kovra-signin] forget: record removed\n", std::chrono::seconds(30)))
        << m_shell->log();
    auto load = wait_for_load(m_platform, 1);
    ASSERT_TRUE(load) << m_shell->log();
    EXPECT_EQ(load->value("href", ""), kStartAddress);
    EXPECT_EQ(cookie_of_page_request(m_platform, 0).find("kovra_session"), std::string::npos);
    EXPECT_EQ(m_shell->lines("[kovra-signin] forget: this app clears its cookies now\n"), 1u) << m_shell->log();
    expect_rest(0, 1);
}

// The checks keep running while this shell signs out here: its window gains focus again and
// again from the logout request until well after the sign-out ended, alongside the watcher's
// polls. None of them takes the shell's own sign-out for one made elsewhere.
TEST_F(SignoutWatchTest, ForgetHereIsNotActedOnByChecksRunningThroughIt)
{
    store_record();
    m_platform.script_reply(post_reply("/api/auth/refresh", 200,
                                       { { "token", "access-watch-0123456789" },
                                         { "refreshToken", "rotated-watch-0123456789abcdef" } }));
    m_platform.script_reply(post_reply("/api/sso/ticket", 200, { { "ticket", kTicket } }));
    test_support::ScriptedReply logout = post_reply("/api/auth/logout", 200, nullptr);
    logout.delay_ms = 800;
    m_platform.script_reply(logout);
    serve_command_page_once(m_platform, "/app/cmd-forget-here", "kovra_signin_forget_here");
    m_shell = Shell::start({ "https://www.kovra.example/app/cmd-forget-here" });

    ASSERT_TRUE(m_platform.wait_for_request("/api/auth/logout", std::chrono::seconds(30))) << m_shell->log();
    watch_test::XFocus x;
    ASSERT_TRUE(x.connected());
    auto window = x.window_of(m_shell->process().pid());
    ASSERT_TRUE(window) << "no window of the shell on the display";
    const auto until = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < until) {
        x.refocus(*window);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    ASSERT_TRUE(m_shell->wait_for_line("[kovra-signin] forget: record removed\n", std::chrono::seconds(10)))
        << m_shell->log();
    auto load = wait_for_load(m_platform, 1);
    ASSERT_TRUE(load) << m_shell->log();
    EXPECT_EQ(load->value("href", ""), kStartAddress);
    expect_rest(0, 1);
}

TEST_F(SignoutWatchTest, SharedSigninSwitchedOffStartsOnItsOwnAndWatchesNothing)
{
    store_record();
    const auto dir = signin::signin_dir();
    signin::write_signed_out_at(dir);
    m_shell = Shell::start({}, { { "KOVRA_SHARED_SIGNIN", " 0 " } });
    auto load = wait_for_load(m_platform, 1);
    ASSERT_TRUE(load) << m_shell->log();
    EXPECT_EQ(load->value("href", ""), kStartAddress);
    EXPECT_EQ(m_shell->lines("[kovra-signin] start: off\n"), 1u) << m_shell->log();
    EXPECT_EQ(m_shell->lines("[kovra-signin] start: "), 1u) << m_shell->log();
    for (const auto& request : m_platform.requests())
        EXPECT_FALSE(request.path.starts_with("/api/")) << request.path;

    // Neither a poll nor a focus gain looks at the marker.
    OpenWatch opens(dir);
    signin::write_signed_out_at(dir);
    opens.drain();
    watch_test::XFocus x;
    ASSERT_TRUE(x.connected());
    auto window = x.window_of(m_shell->process().pid());
    ASSERT_TRUE(window);
    x.refocus(*window);
    EXPECT_FALSE(opens.wait_for("signed-out-at", kQuiet)) << "the marker was read";
    EXPECT_EQ(m_shell->lines(kElsewhere), 0u) << m_shell->log();
    EXPECT_EQ(loads(m_platform).size(), 1u);
    ASSERT_TRUE(stored_record());
}

} // namespace
