// End-to-end tests of the webview-window layer: each case runs the test application (real GTK
// windows, real WebKit under the world's Xvfb, real HTTPS to the fake platform) in its own process
// and judges the "RESULT <json>" line it prints. Runs inside the test world (tests/world).
#include <framework/json.hpp>

#include <gtest/gtest.h>
#include <test_support/http.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Results are compared as unordered JSON: member order is the page's, not part of the contract.
using Json = nlohmann::json;

namespace {

// `status` stays -1 when the pipes could not be made. `result` is empty both when no RESULT line
// was printed and when its JSON is malformed; `out` and `err` still hold the text for the failure
// message.
struct AppRun {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    std::optional<Json> result;
};

// Runs the application with `args`, reading both pipes until it exits; kills it after 90 s.
AppRun run_app(const std::vector<std::string>& args)
{
    AppRun run;
    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps the original pipe descriptors out of the application. The copies dup2
    // makes on 1 and 2 do not carry the flag, so they survive the exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return run;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        std::vector<char*> argv;
        std::string app = FW_E2E_APP;
        argv.push_back(app.data());
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Set after the fork, so the application inherits it and the test process keeps its own
        // environment.
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
        execv(app.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and the buffered output
        // copied from the test process, which would otherwise run or print twice.
        _exit(127);
    }
    // The parent must drop its write ends: while it held one, read would not report end of file
    // and the loop would run to the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // Both pipes are polled together. Draining one to its end first could leave the application
    // blocked on writing to the other once that one is full.
    pollfd fds[2] = { { out_pipe[0], POLLIN, 0 }, { err_pipe[0], POLLIN, 0 } };
    int open_fds = 2;
    bool killed = false;
    while (open_fds > 0) {
        // Recomputed each round, so steady output cannot extend the limit: after 89.2 s, poll
        // waits at most 800 ms. A poll that times out sets no revents, and the next round finds no
        // time left and kills the process.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts as readable because a closed, empty pipe may report nothing else; the
            // read then returns 0 and retires the descriptor. Setting fd to -1 makes poll ignore
            // that slot.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[8192];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? run.out : run.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    // Only a loop left early, by the deadline or a failed poll, still has descriptors open here.
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    // A run killed at the deadline by SIGKILL, signal 9, reads as 137, so it cannot be taken for
    // an exit status of 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (killed)
        run.err += "\n[killed after the deadline]";
    // Searches from the end, so the last RESULT marker counts when the output holds several.
    auto at = run.out.rfind("RESULT ");
    if (at != std::string::npos) {
        auto end = run.out.find('\n', at);
        // The marker is 7 characters long: found at 10 with the newline at 20, the JSON is the 3
        // characters from 17. Without a newline `end` is npos and substr stops at the end of the
        // text. The final `false` turns parse errors into a discarded value instead of an
        // exception.
        run.result = Json::parse(run.out.substr(at + 7, end - at - 7), nullptr, false);
        if (run.result->is_discarded())
            run.result.reset();
    }
    return run;
}

// Sends one request to the fake platform's control interface.
bool control(const std::string& path, const Json& body)
{
    // An unset variable, a failed transfer and any status from 300 up all give false, so callers
    // need a single check.
    const char* base = std::getenv("FAKE_PLATFORM_CONTROL");
    if (!base)
        return false;
    const auto reply = test_support::http_request("POST", std::string(base) + path, body.dump(),
                                                  { { "Content-Type", "application/json" } });
    return !reply.failed && reply.status < 300;
}

std::string describe(const AppRun& run)
{
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

class FrameworkE2e : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body. The reset before each case
    // keeps pages and state set by one case from reaching the next.
    void SetUp() override { ASSERT_TRUE(control("/_control/reset", Json::object())) << "no fake platform"; }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure the caller gets a null Json; indexing it yields nulls, so the later comparisons fail
    // instead of throwing.
    Json result_of(const std::vector<std::string>& args)
    {
        AppRun run = run_app(args);
        EXPECT_EQ(run.status, 0) << describe(run);
        EXPECT_TRUE(run.result.has_value()) << describe(run);
        return run.result.value_or(Json());
    }
};

Json ok(const Json& value)
{
    return Json { { "ok", value } };
}

Json err(const std::string& text)
{
    return Json { { "err", text } };
}

TEST_F(FrameworkE2e, PlatformPageInMainWindowInvokesAndGetsItsAnswers)
{
    Json r = result_of({ "invoke_main" });
    const std::string page = "https://www.kovra.example/fw/main";
    // The string holds a non-ASCII letter, a quote and a newline, so it must survive escaping both
    // ways; the null member must arrive as null and not be dropped.
    Json echoed = { { "a", 1 }, { "s", "é\"\n" }, { "n", nullptr }, { "arr", { 1, 2 } } };
    EXPECT_EQ(r["echo"], ok(Json { { "args", echoed }, { "origin", page }, { "window", "main" } }));
    // A call made without arguments reaches the handler as an empty object, not as null.
    EXPECT_EQ(r["noArgs"], ok(Json { { "args", Json::object() }, { "origin", page }, { "window", "main" } }));
    EXPECT_EQ(r["bytes"], ok(Json { { "length", 4 }, { "sum", 256 } }));
    EXPECT_EQ(r["buffer"], ok(Json { { "length", 2 }, { "sum", 15 } }));
    EXPECT_EQ(r["bytesAsJson"], err("test_bytes: expected bytes"));
    EXPECT_EQ(r["thrown"], err("handler exploded"));
    EXPECT_EQ(r["async"], ok(Json { { "from", "worker" } }));
    EXPECT_EQ(r["asyncThrow"], err("command dropped without an answer"));
    // The next three answers separate two refusals: test_missing is in the access table but has no
    // handler, while not_granted and Test_echo are not in the table at all. Names are compared
    // case-sensitively.
    EXPECT_EQ(r["missing"], err("Command test_missing not found"));
    EXPECT_EQ(r["notGranted"], err("Command not_granted not allowed by ACL"));
    EXPECT_EQ(r["caseDiffers"], err("Command Test_echo not allowed by ACL"));
    EXPECT_EQ(r["big"], ok(100000));
    // Large strings travel beside the call's text and the answer's; what arrives is the same.
    EXPECT_EQ(r["largeMembers"], ok(true));
    EXPECT_EQ(r["largeAnswer"], ok(true));
    EXPECT_EQ(r["largeMemberAnswer"], ok(true));
    // Bytes that are not UTF-8 in an answer read as U+FFFD, whatever the answer's size.
    EXPECT_EQ(r["brokenText"], ok("xxx\uFFFD"));
    EXPECT_EQ(r["largeBrokenText"], ok(true));
    EXPECT_EQ(r["largeNotText"], err("invalid args `s` for command `test_text`: invalid type: integer `5`, expected a string"));
    // Calls in flight together each get their own answer, and so does a call made while another
    // is being dispatched.
    EXPECT_EQ(r["inFlight"], ok(Json { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ(r["nested"], ok(Json { 1, 2 }));
    EXPECT_EQ(r["handlerVisibleToPage"], false);
}

// Which callers the access tables admit, by window label and page address.
struct ProbeCase {
    std::string_view name;
    std::string_view label;
    std::string_view url;
    bool admitted;
};

// Names the case in listings (ctest shows the parameter of each case).
void PrintTo(const ProbeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the platform reset from FrameworkE2e and the case from the parameter interface; each case
// starts its own application process.
class FrameworkProbe : public FrameworkE2e, public ::testing::WithParamInterface<ProbeCase> { };

TEST_P(FrameworkProbe, AccessCheckDecidesForOwnAndFrameworkCommands)
{
    const auto& c = GetParam();
    Json r = result_of({ "probe", std::string(c.label), std::string(c.url) });
    if (c.admitted) {
        // The origin is compared with the whole address, so the query and fragment in
        // "/fw/p?q=1#f" must arrive too.
        EXPECT_EQ(r["echo"]["ok"]["origin"], std::string(c.url));
        EXPECT_EQ(r["echo"]["ok"]["window"], std::string(c.label));
        EXPECT_EQ(r["listen"], ok("listening"));
    } else {
        EXPECT_EQ(r["echo"], err("Command test_echo not allowed by ACL"));
        EXPECT_EQ(r["listen"], err("Command plugin:event|listen not allowed by ACL"));
    }
}

// The cases mark the edges of the grants in test_context.cpp. The star in "kovra-battle-*" may
// match nothing, so "kovra-battle-" passes but "kovra-battle" does not. The star in the host spans
// several labels, so a.b.kovra.example passes, yet it needs at least one, so kovra.example is
// refused.
constexpr ProbeCase kProbeCases[] = {
    { "MainOnPlatform", "main", "https://www.kovra.example/fw/p?q=1#f", true },
    { "BattleWindowOnDeepSubdomain", "kovra-battle-7", "https://a.b.kovra.example/fw/p", true },
    { "BattlePrefixAlone", "kovra-battle-", "https://www.kovra.example/fw/p", true },
    { "UnmatchedLabel", "kovra-game", "https://www.kovra.example/fw/p", false },
    { "LabelInOtherCase", "Main", "https://www.kovra.example/fw/p", false },
    { "BattleWithoutDash", "kovra-battle", "https://www.kovra.example/fw/p", false },
    { "PlainHttpOnPlatformHost", "main", "http://www.kovra.example/fw/p", false },
    { "BarePlatformDomain", "main", "https://kovra.example/fw/p", false },
    { "ForeignHost", "main", "https://evil.test/fw/p", false },
};

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique,
// which binds the `name` of each case.
INSTANTIATE_TEST_SUITE_P(Callers, FrameworkProbe, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameworkE2e, CrossOriginFrameCanInvokeNothing)
{
    // The frame tries every path it has: the handler, the page API, the parent, and the relay's
    // own protocol dispatched on its document.
    ASSERT_TRUE(control("/_control/page", Json { { "host", "evil.test" },
                                                 { "path", "/fw/frame.html" },
                                                 { "content_type", "text/html" },
                                                 { "body", R"HTML(<!DOCTYPE html><script>
(async () => {
  const r = {};
  const handlers = window.webkit && window.webkit.messageHandlers;
  r.handlerVisible = !!(handlers && handlers.frameworkIpc);
  r.apiPresent = typeof window.__FW__ !== "undefined";
  try { void parent.document.title; r.parentDocument = "reachable"; } catch (e) { r.parentDocument = "blocked"; }
  try { parent.__FW__.invoke("test_echo", {}); r.parentApi = "reachable"; } catch (e) { r.parentApi = "blocked"; }
  try { r.parentHandler = !!parent.webkit.messageHandlers.frameworkIpc; } catch (e) { r.parentHandler = "blocked"; }
  let replied = false;
  document.addEventListener("__framework_ipc_reply", () => { replied = true; });
  document.dispatchEvent(new CustomEvent("__framework_ipc_call", { detail: "1:9:test_echo{}" }));
  if (r.handlerVisible) {
    try { r.direct = await handlers.frameworkIpc.postMessage("https://www.kovra.example/\n9:test_echo{}"); }
    catch (e) { r.direct = "error"; }
  }
  // Give a (wrongly) delivered reply time to arrive before reporting its absence.
  await new Promise((resolve) => setTimeout(resolve, 300));
  r.replied = replied;
  parent.postMessage({ fwFrameReport: r }, "*");
})();
</script>)HTML" } }));
    // The frame's page has to be on the fake platform before this starts the application, and
    // after SetUp's reset.
    Json r = result_of({ "iframe" });
    EXPECT_EQ(r["frame"]["origin"], "https://evil.test");
    Json report = r["frame"]["report"];
    EXPECT_EQ(report["handlerVisible"], false);
    EXPECT_EQ(report["apiPresent"], false);
    // "blocked" is set only in the script's catch branches, so these three checks require the
    // browser's same-origin policy to have thrown.
    EXPECT_EQ(report["parentDocument"], "blocked");
    EXPECT_EQ(report["parentApi"], "blocked");
    EXPECT_EQ(report["parentHandler"], "blocked");
    EXPECT_EQ(report["replied"], false);
    EXPECT_EQ(r["top"], "https://www.kovra.example/fw/outer");
    // Braces around a single string build a one-element array: `seen` must hold the outer page's
    // address once and nothing from the frame.
    EXPECT_EQ(r["seen"], Json { "https://www.kovra.example/fw/outer" });
}

TEST_F(FrameworkE2e, PageThatNavigatedToForeignHostIsRefused)
{
    Json r = result_of({ "navigate_away" });
    // Shows that the window could invoke before it navigated, so the refusals below come from the
    // new address and not from a broken channel.
    EXPECT_EQ(r["before"]["echo"]["ok"]["origin"], "https://www.kovra.example/fw/start");
    EXPECT_EQ(r["after"]["echo"], err("Command test_echo not allowed by ACL"));
    EXPECT_EQ(r["after"]["listen"], err("Command plugin:event|listen not allowed by ACL"));
    // A call forged in the relay's own protocol, naming the platform page as its caller.
    EXPECT_EQ(r["forged"], R"(0"invalid IPC message")");
    EXPECT_EQ(r["seen"], Json { "https://www.kovra.example/fw/start" });
}

TEST_F(FrameworkE2e, EventsReachListenersInTwoWindowsAndNatively)
{
    Json r = result_of({ "events" });
    // 1: native emit to all; 2: page emit; 3: emit_to "main"; 4: after the other page unlistened.
    EXPECT_EQ(r["main"], Json({ 1, 2, 3, 4 }));
    EXPECT_EQ(r["other"], Json({ 1, 2 }));
    // The native listener also gets 3, although that event was sent to "main".
    EXPECT_EQ(r["native"], Json({ 1, 2, 3, 4 }));
    EXPECT_EQ(r["emit"], "ok");
    EXPECT_EQ(r["emit_to"], "ok");
    EXPECT_EQ(r["bad_name"], "invalid event name `bad event name!`");
}

TEST_F(FrameworkE2e, WindowOperationsFromWorkerThreadTakeEffect)
{
    Json r = result_of({ "worker_ops" });
    EXPECT_EQ(r["is_main_thread"], false);
    EXPECT_EQ(r["set_size"], "ok");
    EXPECT_EQ(r["inner"], true);
    EXPECT_EQ(r["bad_size"], "invalid window size");
    EXPECT_EQ(r["decorated"], false);
    EXPECT_EQ(r["visible_after_hide"], false);
    EXPECT_EQ(r["visible_after_show"], true);
    EXPECT_EQ(r["title"], "fw main");
    // The size matches the 2 x 2 default icon that make_context sets.
    EXPECT_EQ(r["icon"], Json({ 2, 2 }));
    // The expected value comes from the build, so the case holds with developer tools compiled in
    // or out.
    EXPECT_EQ(r["developer_extras"], FW_DEVTOOLS_ENABLED);
    EXPECT_EQ(r["state_first"], true);
    EXPECT_EQ(r["state_second"], false);
    EXPECT_EQ(r["state_value"], 1);
    EXPECT_EQ(r["state_missing"], false);
    EXPECT_EQ(r["eval_seen"], true);
    EXPECT_EQ(r["navigated"], true);
    EXPECT_EQ(r["url"], "app://localhost/index.html?second=1");
    EXPECT_EQ(r["bad_navigate"], "invalid url `not a url`");
    EXPECT_EQ(r["duplicate_label"], "a window with label `main` already exists");
    EXPECT_EQ(r["bad_label"], "invalid window label `bad label`");
    EXPECT_EQ(r["found"], true);
    // The refused duplicate and invalid labels must not leave a window behind.
    EXPECT_EQ(r["windows"], 1);
}

TEST_F(FrameworkE2e, OperationsOnClosedWindowAnswerGone)
{
    Json r = result_of({ "gone" });
    EXPECT_EQ(r["close"], "ok");
    EXPECT_EQ(r["destroyed_events"], 1);
    EXPECT_EQ(r["alive"], false);
    // Each operation has to report the closed window as an answer; `op` in the message tells which
    // one did not.
    for (const char* op : { "url", "navigate", "eval", "show", "set_size", "title", "clear_wait", "clear_callback",
                            "close_again" })
        EXPECT_EQ(r[op], "gone") << op;
    EXPECT_EQ(r["with_native_webview"], false);
    EXPECT_EQ(r["with_native_window"], false);
    EXPECT_EQ(r["found"], false);
    // Closing one window must leave the main one running.
    EXPECT_EQ(r["main_alive"], true);
}

TEST_F(FrameworkE2e, LocalContentIsServedAndCountsAsLocal)
{
    Json r = result_of({ "local" });
    EXPECT_EQ(r["title"], "fw local index");
    EXPECT_EQ(r["marker"], "local content");
    EXPECT_EQ(r["echo"], ok("app://localhost/index.html"));
    EXPECT_EQ(r["index"], ok(Json { 200, "text/html", true }));
    // Only the presence of an error is checked; its wording is left open.
    EXPECT_TRUE(r["missing"].contains("err")) << r["missing"];
    EXPECT_EQ(r["csp"], false);
}

TEST_F(FrameworkE2e, ClearingBrowsingDataRemovesCookiesAndStorage)
{
    Json r = result_of({ "clear_data" });
    // This and the cookie file check prove there was data to remove; without them the empty result
    // below could pass for the wrong reason.
    EXPECT_EQ(r["set"], "fwk=1");
    EXPECT_EQ(r["cookie_file"], true);
    EXPECT_EQ(r["clear"], "ok");
    // An empty cookie string and a null storage item are what a page reads when neither exists.
    EXPECT_EQ(r["after"], Json({ "", nullptr }));
}

TEST_F(FrameworkE2e, WebsiteDataPersistsBetweenRuns)
{
    Json first = result_of({ "persist_set" });
    EXPECT_EQ(first["set"], "fwp=1");
    EXPECT_EQ(first["cookie_file"], true);
    // A second process reads what the first one stored. run_app returns only after the first has
    // been waited for, so the two never share the data directory at the same time.
    Json second = result_of({ "persist_get" });
    EXPECT_EQ(second["cookie"], "fwp=1");
    EXPECT_EQ(second["cache_dir"], true);
}

TEST_F(FrameworkE2e, ExitCodeRequestedIsTheProcessStatus)
{
    // Calls run_app directly because result_of expects a status of 0.
    AppRun run = run_app({ "exit_code" });
    EXPECT_EQ(run.status, 7) << describe(run);
}

TEST_F(FrameworkE2e, ClosingTheLastWindowEndsTheApplication)
{
    AppRun run = run_app({ "last_window" });
    // An application that stayed alive after its last window would be killed at the deadline and
    // read as 137.
    EXPECT_EQ(run.status, 0) << describe(run);
    EXPECT_TRUE(run.result.has_value()) << describe(run);
}

TEST_F(FrameworkE2e, FailingSetupEndsTheProcessWithItsMessage)
{
    AppRun run = run_app({ "setup_fails" });
    EXPECT_NE(run.status, 0) << describe(run);
    // Looks in standard error and includes the newline, so nothing may follow the message on its
    // line.
    EXPECT_NE(run.err.find("Failed to setup app: boom\n"), std::string::npos) << describe(run);
}

} // namespace
