// The five sign-in commands of the real kovra-lorvane in the test world: the panel page calls them
// through the injected bridge and posts what it got to the fake platform, which also plays the
// platform's sign-in API; the record lives in the real Secret Service. One shell per case.
#include "signin_test_world.hpp"

#include <lorvane/build_settings.hpp>
#include <signin/store.hpp>
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace signin_world;
using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::FakePlatform;

// The limit for each single wait. The first one in a case also has to cover the start of the shell
// and the loading of the page.
constexpr auto kReportTimeout = 40s;

// call() settles to {ok: value} or {err: text}; report() posts a value to /_report.
constexpr std::string_view kPagePrelude = R"JS(
function call(name, args) {
  return window.__KOVRA__.invoke(name, args).then(
    function (value) { return { ok: value === undefined ? null : value }; },
    function (error) { return { err: String(error) }; });
}
function report(value) {
  // A beacon is delivered even when the page is being navigated away meanwhile.
  navigator.sendBeacon("/_report", JSON.stringify(value));
  return Promise.resolve();
}
)JS";

// Wraps the script in an async load handler, so a case can use await directly. The text is pasted
// in unescaped and therefore must not contain a closing script tag.
std::string page(std::string_view script)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>panel</title></head><body><h1>Kovra panel "
           "(test page)</h1><script>"
        + std::string(kPagePrelude) + "addEventListener('load', async function () {" + std::string(script)
        + "});</script></body></html>";
}

// Builds what call() in the prelude settles to, so ok(true) equals {"ok":true} and ok({ {
// "signed_in", false } }) equals {"ok":{"signed_in":false}}.
Json ok(const Json& value) { return Json { { "ok", value } }; }
Json err(std::string_view text) { return Json { { "err", text } }; }

// A case first scripts the replies and serves its pages, then calls start(), then waits in
// report(). The order matters because the shell requests its page as soon as it runs. Since
// m_shell is declared after m_platform, it is destroyed first.
class SigninCommands : public ::testing::Test {
protected:
    void SetUp() override { m_platform.reset(); }

    // An empty host leaves the page unbound to a particular one. The sub-domain case names a host,
    // so its page is served for that one.
    void serve(std::string path, std::string_view script, std::string host = "")
    {
        m_platform.serve_page(std::move(path), page(script), std::move(host));
    }

    // Returns once the process is spawned, without waiting for a window or page. The first
    // argument can be a start address; cases that give none expect the shell to open /app/lorvane.
    void start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {})
    {
        std::vector<std::string> argv { LORVANE_PROGRAM };
        argv.insert(argv.end(), args.begin(), args.end());
        m_shell = ChildProcess::spawn(argv, test_support::english_env(env));
    }

    // The first report whose "step" is `step`, or null (with the shell's output in the failure).
    Json report(std::string_view step)
    {
        // The is_object test has to come first, because value() throws on JSON that is not an
        // object.
        auto found = m_platform.wait_for_report(
            [&](const Json& r) { return r.is_object() && r.value("step", "") == step; }, kReportTimeout);
        // The caller gets a null value after the failure is recorded. Indexing a non-const null
        // adds null members instead of throwing, so the later checks fail one by one and the case
        // still ends normally.
        if (!found) {
            ADD_FAILURE() << "no report \"" << step << "\"; the shell wrote:\n" << log();
            return Json();
        }
        return *found;
    }

    // The shell's log is its standard error, and it is empty before start().
    std::string log() const { return m_shell ? m_shell->stderr_text() : std::string(); }
    // A plain substring search. Callers that end the text with a newline also pin the end of the
    // log line.
    bool logged(std::string_view line) const { return log().find(line) != std::string::npos; }

    FakePlatform m_platform;
    std::unique_ptr<ChildProcess> m_shell;
};

TEST_F(SigninCommands, MintShareAndStateFromTheOwnPage)
{
    // The first ticket request is refused, later ones succeed; the first session (the mint's) is
    // for one user, later ones (the share's) for another.
    auto refused = ticket_reply(401, { { "error", "expired" } });
    // Limits the refusal to one use, so the second ticket request gets the reply scripted next.
    refused.times = 1;
    m_platform.script_reply(refused);
    m_platform.script_reply(ticket_reply());
    auto minted = session_reply();
    // The same for sessions: the mint uses up this reply, and the share then gets the one for
    // shared-user.
    minted.times = 1;
    m_platform.script_reply(minted);
    m_platform.script_reply(session_reply(200, session_body("shared-user", "shared-refresh-0123456789")));

    // The calls are awaited one after another because the scripted replies are handed out in
    // order. Running them at once would leave open which call meets the refusal.
    serve("/app/lorvane", R"JS(
      const seen = { step: "own" };
      seen.before = await call("kovra_signin_state", {});
      seen.missing = await call("kovra_signin_mint", {});
      seen.blank = await call("kovra_signin_mint", { access: "   " });
      seen.refused = await call("kovra_signin_mint", { access: "page-access-token" });
      seen.mint = await call("kovra_signin_mint", { access: "page-access-token" });
      seen.minted = await call("kovra_signin_state", {});
      seen.emptyTicket = await call("kovra_signin_share", { ticket: "" });
      seen.share = await call("kovra_signin_share", { ticket: "T-shared-0123456789" });
      report(seen);
    )JS");
    start();

    Json seen = report("own");
    EXPECT_EQ(seen["before"], ok({ { "signed_in", false } }));
    // Asserted before the text is fetched, since get on a missing value would throw and hide the
    // report's content.
    ASSERT_TRUE(seen["missing"].contains("err")) << seen.dump();
    EXPECT_NE(seen["missing"]["err"].get<std::string>().find("invalid args `access` for command `kovra_signin_mint`"),
              std::string::npos)
        << seen.dump();
    // A blank token and, below, an empty ticket are turned down by the shell itself, with error
    // texts that differ from the platform's refusal.
    EXPECT_EQ(seen["blank"], err("bad-token"));
    EXPECT_EQ(seen["refused"], err("refused"));
    EXPECT_EQ(seen["mint"], ok(true));
    EXPECT_EQ(seen["minted"], ok({ { "signed_in", true } }));
    EXPECT_EQ(seen["emptyTicket"], err("bad-ticket"));
    EXPECT_EQ(seen["share"], ok(true));

    auto tickets = m_platform.requests_to("/api/sso/ticket");
    // Of the four mint calls, the missing and the blank one send nothing, which leaves the refused
    // and the successful one. The share brings its own ticket and asks for none.
    ASSERT_EQ(tickets.size(), 2u) << "the share asked for a ticket, or a blank token was sent";
    EXPECT_EQ(tickets[1].headers["authorization"], "Bearer page-access-token");
    auto sessions = m_platform.requests_to("/api/sso/client-session");
    // One for the successful mint and one for the share; a refused ticket leads to no session
    // request.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(Json::parse(sessions[1].body), Json({ { "ticket", "T-shared-0123456789" } }));

    auto record = stored_record();
    ASSERT_TRUE(record.has_value());
    // The share ran last, so its user has replaced the one the mint had stored.
    EXPECT_EQ(record->user_id, "shared-user");
    EXPECT_EQ(record->refresh_token, "shared-refresh-0123456789");
    EXPECT_TRUE(logged("[kovra-signin] mint: refused\n"));
    EXPECT_TRUE(logged("[kovra-signin] mint: shared record written\n"));
    EXPECT_TRUE(logged("[kovra-signin] adopt: shared record written\n"));
    // The log names the outcome of each command but must never carry the access token or the
    // refresh token.
    EXPECT_EQ(log().find("page-access-token"), std::string::npos) << "a token reached the log";
    EXPECT_EQ(log().find(kRefresh), std::string::npos) << "a token reached the log";
}

TEST_F(SigninCommands, SubDomainPageGetsNoButMaySignOutEverywhere)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // Both replies would succeed, so the "no" answers below can only come from the shell and not
    // from a refusing platform.
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());
    // The main window goes from the panel to a page of a platform sub-domain, which the access
    // tables admit but which is not the application's own page.
    serve("/app/lorvane", R"JS(location.href = "https://play.kovra.example/app/sub";)JS");
    // This page makes the calls in one go and reports once. The plain forget comes last, after the
    // commands that are expected to be denied.
    serve("/app/sub", R"JS(
      const seen = { step: "sub", href: location.href };
      seen.missing = await call("kovra_signin_mint", {});
      seen.state = await call("kovra_signin_state", {});
      seen.mint = await call("kovra_signin_mint", { access: "page-access-token" });
      seen.share = await call("kovra_signin_share", { ticket: "T-shared-0123456789" });
      seen.forgetHere = await call("kovra_signin_forget_here", {});
      seen.forget = await call("kovra_signin_forget", {});
      report(seen);
    )JS",
          "play.kovra.example");
    const std::int64_t before = signin::read_signed_out_at(signin::signin_dir());
    start();

    Json seen = report("sub");
    EXPECT_EQ(seen["href"], "https://play.kovra.example/app/sub");
    ASSERT_TRUE(seen["missing"].contains("err")) << seen.dump();
    EXPECT_NE(seen["missing"]["err"].get<std::string>().find("invalid args `access`"), std::string::npos)
        << "the argument error comes before the own-page test";
    // Even the state is withheld: the page learns neither that a record exists nor that it
    // doesn't.
    EXPECT_EQ(seen["state"], err("no"));
    EXPECT_EQ(seen["mint"], err("no"));
    EXPECT_EQ(seen["share"], err("no"));
    EXPECT_EQ(seen["forgetHere"], err("no"));
    // The one command this page may use. It ends the sign-in but hands nothing back to the page.
    EXPECT_EQ(seen["forget"], ok(true));

    EXPECT_TRUE(m_platform.requests_to("/api/sso/ticket").empty());
    EXPECT_TRUE(m_platform.requests_to("/api/sso/client-session").empty());
    auto logouts = m_platform.requests_to("/api/auth/logout");
    // A single logout shows that the denied forget-here call did not reach the platform as well.
    ASSERT_EQ(logouts.size(), 1u);
    EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":")" + std::string(kOldRefresh) + "\"}");
    EXPECT_FALSE(stored_record().has_value());
    EXPECT_GT(signin::read_signed_out_at(signin::signin_dir()), before);
    EXPECT_TRUE(logged("[kovra-signin] forget: record removed\n"));
}

// The page of both forget-here cases: every load reports its address and its cookies; the first
// one (the shell is started on an address with "first" in its query) sets a cookie and signs out
// here, which sends the window to the built-in address.
constexpr std::string_view kForgetHerePage = R"JS(
  report({ step: "load", href: location.href, cookie: document.cookie });
  if (location.search.includes("first")) {
    document.cookie = "probe=1; path=/; max-age=3600";
    const seen = { step: "forget_here", cookie: document.cookie };
    seen.state = await call("kovra_signin_state", {});
    seen.mint = await call("kovra_signin_mint", { access: "page-access-token" });
    seen.share = await call("kovra_signin_share", { ticket: "T-shared-0123456789" });
    seen.forget = await call("kovra_signin_forget", {});
    await report(seen);
    call("kovra_signin_forget_here", {});
  }
)JS";

// Picks the load reports out of all reports so far, in the order the platform lists them. Index 0
// is then the page the shell was started on and index 1 the page it was sent to.
std::vector<Json> loads(FakePlatform& platform)
{
    std::vector<Json> out;
    for (auto& r : platform.reports())
        if (r.is_object() && r.value("step", "") == "load")
            out.push_back(r);
    return out;
}

TEST_F(SigninCommands, ForgetHereSignsOutClearsCookiesAndShowsTheBuiltInAddress)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // Started on another panel page: forget-here still sends the window to the built-in address.
    serve("/app/other", kForgetHerePage);
    // The same script serves as the destination. Its address has no "first" in the query, so it
    // only reports its load and does not sign out again in a loop.
    serve("/app/lorvane", kForgetHerePage);
    const std::int64_t before = signin::read_signed_out_at(signin::signin_dir());
    start({ "https://www.kovra.example/app/other?first=1" });

    Json asked = report("forget_here");
    // Proves that the cookie was really set; otherwise the empty cookie after the reload would
    // show nothing.
    EXPECT_EQ(asked["cookie"], "probe=1");
    EXPECT_EQ(asked["state"], ok({ { "signed_in", true } }));
    // The page does not report the result of forget-here, because the navigation may take the page
    // away first. The second load is the sign that the command has done its work.
    ASSERT_TRUE(test_support::wait_until([&] { return loads(m_platform).size() >= 2; }, kReportTimeout))
        << log();
    Json reloaded = loads(m_platform)[1];
    // The comparison is exact, so neither the other panel path nor the first=1 query may survive.
    EXPECT_EQ(reloaded["href"], build_settings::BUILTIN_START_ADDRESS);
    EXPECT_EQ(reloaded["cookie"], "") << "the browsing data was not cleared before the navigation";

    EXPECT_FALSE(stored_record().has_value());
    EXPECT_GT(signin::read_signed_out_at(signin::signin_dir()), before);
    EXPECT_TRUE(logged("[kovra-signin] forget: record removed\n")) << log();
    EXPECT_TRUE(logged("[kovra-signin] forget: this app clears its cookies now\n")) << log();

    // This shell's own watcher polls every 1.5 s: it must take the moved marker as seen.
    std::this_thread::sleep_for(3500ms);
    // The sleep spans at least two polls (3.5 s against 1.5 s each), so a watcher that took this
    // shell's own sign-out for a foreign one would have logged it by now.
    EXPECT_FALSE(logged("signed out elsewhere")) << log();
    EXPECT_EQ(loads(m_platform).size(), 2u) << "the window was sent to the wall again";
}

TEST_F(SigninCommands, SharedSigninOffAnswersFalseButForgetHereStillClears)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // Scripted to succeed, so the false answers come from the switch alone and a call that slipped
    // through would show up as a request.
    m_platform.script_reply(ticket_reply());
    m_platform.script_reply(session_reply());
    serve("/app/lorvane", kForgetHerePage);
    const std::int64_t before = signin::read_signed_out_at(signin::signin_dir());
    // The spaces around the 0 are deliberate: the value must still count as off.
    start({ "https://www.kovra.example/app/lorvane?first=1" }, { { "KOVRA_SHARED_SIGNIN", " 0 " } });

    Json asked = report("forget_here");
    // The record is in the vault, yet the page is told false. The command line's state mode
    // differs here and reports the record even when shared sign-in is off.
    EXPECT_EQ(asked["state"], ok({ { "signed_in", false } }));
    // Being switched off is an ordinary answer, not an error, so these calls resolve with false
    // instead of rejecting.
    EXPECT_EQ(asked["mint"], ok(false));
    EXPECT_EQ(asked["share"], ok(false));
    EXPECT_EQ(asked["forget"], ok(false));
    ASSERT_TRUE(test_support::wait_until([&] { return loads(m_platform).size() >= 2; }, kReportTimeout))
        << log();
    Json reloaded = loads(m_platform)[1];
    EXPECT_EQ(reloaded["href"], build_settings::BUILTIN_START_ADDRESS);
    EXPECT_EQ(reloaded["cookie"], "");
    EXPECT_TRUE(logged("[kovra-signin] forget: this app clears its cookies now\n")) << log();

    auto record = stored_record();
    ASSERT_TRUE(record.has_value()) << "shared sign-in is off, yet the record was removed";
    EXPECT_EQ(record->user_id, kOldUserId);
    // An unmoved marker means that other shells are not told of a sign-out. With shared sign-in
    // off, forget-here affects only this application's own browsing data.
    EXPECT_EQ(signin::read_signed_out_at(signin::signin_dir()), before);
    // Covers the logout as well: the platform must not be asked to end a session whose record is
    // kept.
    EXPECT_TRUE(api_paths(m_platform).empty());
}

} // namespace
