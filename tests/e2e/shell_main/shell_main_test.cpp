// End-to-end tests of the shell's main road: each case starts the real kovra-lorvane (or the
// placeholder probe) in the test world, serves the pages it loads from the fake platform, and
// judges what those pages posted to /_report. Shared sign-in is switched off, so the window opens
// on the start address.
#include <lorvane/build_settings.hpp>

#include <test_support/artifacts.hpp>
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Json = nlohmann::json;
using test_support::ChildProcess;
using test_support::FakePlatform;

constexpr std::string_view kBuiltin = build_settings::BUILTIN_START_ADDRESS;
constexpr auto kReportTimeout = std::chrono::seconds(40);

// Helpers every test page starts with: call() settles to {ok: value} or {err: text}, report()
// posts a value to the platform's /_report, painted() waits until a frame has been drawn.
constexpr std::string_view kPagePrelude = R"JS(
function call(name, args) {
  try {
    return window.__KOVRA__.invoke(name, args || {}).then(
      function (value) { return { ok: value === undefined ? null : value }; },
      function (error) { return { err: error }; });
  } catch (error) {
    return Promise.resolve({ thrown: String(error) });
  }
}
function report(value) {
  return fetch("/_report", { method: "POST", headers: { "content-type": "application/json" },
                             body: JSON.stringify(value) });
}
function painted() {
  return new Promise(function (done) {
    requestAnimationFrame(function () { requestAnimationFrame(done); });
  });
}
)JS";

std::string page(std::string_view script)
{
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>panel</title></head>"
           "<body style=\"background:#e8eef8;font:20px sans-serif\"><h1>Kovra panel (test page)</h1><script>"
        + std::string(kPagePrelude) + std::string(script) + "</script></body></html>";
}

// The shell's environment for a case: sign-in off, English unless a case says otherwise, and no
// locale variable left over from the caller (an empty value counts as unset for every rule).
std::map<std::string, std::string> shell_env(const std::map<std::string, std::string>& overrides = {})
{
    auto env = test_support::english_env({ { "KOVRA_SHARED_SIGNIN", "0" } });
    for (const auto& [name, value] : overrides)
        env[name] = value;
    return env;
}

// Runs a short helper program to its end and gives its standard output ("" when it failed).
std::string run_tool(const std::vector<std::string>& argv)
{
    auto tool = ChildProcess::spawn(argv);
    auto status = tool->wait(std::chrono::seconds(10));
    return status == 0 ? tool->stdout_text() : std::string();
}

// The X window of the shell's main window: the largest top-level window of the program's class.
// There is no window manager in the world, so the toplevels are the root's children.
std::optional<unsigned long> main_window_xid()
{
    std::string tree = run_tool({ "xwininfo", "-root", "-children" });
    static const std::regex line(R"re((0x[0-9a-f]+) .*\("kovra-lorvane" "[^"]*"\)\s+(\d+)x(\d+))re");
    std::optional<unsigned long> best;
    unsigned long best_area = 0;
    for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line); it != std::sregex_iterator(); ++it) {
        unsigned long area = std::stoul((*it)[2]) * std::stoul((*it)[3]);
        if (area > best_area) {
            best_area = area;
            best = std::stoul((*it)[1], nullptr, 16);
        }
    }
    return best;
}

class ShellMain : public testing::Test {
protected:
    void SetUp() override { m_platform.reset(); }

    void serve(std::string path, std::string_view script, std::string host = "")
    {
        m_platform.serve_page(std::move(path), page(script), std::move(host));
    }

    ChildProcess& start(const std::vector<std::string>& args = {}, const std::map<std::string, std::string>& env = {},
                        const std::string& program = KOVRA_LORVANE)
    {
        std::vector<std::string> argv { program };
        argv.insert(argv.end(), args.begin(), args.end());
        m_process = ChildProcess::spawn(argv, shell_env(env));
        return *m_process;
    }

    // The first report whose "step" is `step`, or null (with the program's output in the
    // failure) when none arrives in time.
    Json report(std::string_view step)
    {
        auto found = m_platform.wait_for_report(
            [&](const Json& r) { return r.is_object() && r.value("step", "") == step; }, kReportTimeout);
        if (!found) {
            ADD_FAILURE() << "no report \"" << step << "\"; program's standard error:\n"
                          << (m_process ? m_process->stderr_text() : "");
            return Json();
        }
        return *found;
    }

    FakePlatform m_platform;
    std::unique_ptr<ChildProcess> m_process;
};

Json ok(const Json& value) { return Json { { "ok", value } }; }
Json err(std::string_view text) { return Json { { "err", text } }; }

// --- The main window ---------------------------------------------------------------------------

struct WindowCase {
    std::string_view name;
    std::map<std::string, std::string> env;
    std::string_view title;
    std::string_view boot_language;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

const WindowCase kWindowCases[] = {
    { "english", { { "LANG", "en_US.UTF-8" } }, "Lorvane", "en" },
    { "persian", { { "LANG", "fa_IR.UTF-8" } }, build_settings::PERSIAN_DISPLAY_NAME, "fa" },
    { "persian_language_list", { { "LANG", "de_DE.UTF-8" }, { "LANGUAGE", "fa:en" } },
      build_settings::PERSIAN_DISPLAY_NAME, "de" },
    { "c_locale_with_persian_language", { { "LANG", "C" }, { "LANGUAGE", "fa" } }, "Lorvane", "" },
};

class MainWindow : public ShellMain, public testing::WithParamInterface<WindowCase> { };

constexpr std::string_view kWindowProbe = R"JS(
addEventListener("load", async function () {
  const seen = {
    step: "main",
    href: location.href,
    panel: window.__KV_PANEL_URL,
    boot: window.__KV_BOOT_LANG,
    title: await call("plugin:window|title"),
    maximized: await call("plugin:window|is_maximized"),
    visible: await call("plugin:window|is_visible"),
    windows: await call("plugin:window|get_all_windows"),
    frameGlobals: await new Promise(function (done) {
      const frame = document.createElement("iframe");
      frame.onload = function () {
        const w = frame.contentWindow;
        done([typeof w.__KV_PANEL_URL, typeof w.__KV_BOOT_LANG, typeof w.__KV_SCOPE_GUARD__]);
      };
      frame.src = "/app/frame";
      document.body.appendChild(frame);
    }),
  };
  // Shown in the page too, so the screenshot tells what the window got (there is no window
  // manager to draw the title bar).
  const shown = document.createElement("pre");
  shown.textContent = JSON.stringify(seen, null, 2);
  document.body.appendChild(shown);
  await painted();
  report(seen);
});
)JS";

// Started with no argument, the shell opens one visible, maximized window "main" titled by the
// locale on the built-in start address, and the page finds both globals.
TEST_P(MainWindow, OpensOnTheStartAddressTitledByTheLocale)
{
    const auto& c = GetParam();
    serve("/app/lorvane", kWindowProbe, "www.kovra.example");
    auto& shell = start({}, c.env);

    Json r = report("main");
    EXPECT_EQ(r["href"], kBuiltin);
    EXPECT_EQ(r["panel"], kBuiltin);
    EXPECT_EQ(r["boot"], c.boot_language);
    EXPECT_EQ(r["title"], ok(c.title));
    EXPECT_EQ(r["maximized"], ok(true));
    EXPECT_EQ(r["visible"], ok(true));
    EXPECT_EQ(r["windows"], ok(Json::array({ "main" })));
    // The init script runs in the top frame only.
    EXPECT_EQ(r["frameGlobals"], Json::array({ "undefined", "undefined", "undefined" }));

    // The X window carries the maximized state and the default 32 x 32 icon.
    auto xid = main_window_xid();
    ASSERT_TRUE(xid) << run_tool({ "xwininfo", "-root", "-children" });
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", *xid);
    std::string props = run_tool({ "xprop", "-id", id, "_NET_WM_STATE", "_NET_WM_ICON" });
    EXPECT_NE(props.find("_NET_WM_STATE_MAXIMIZED_VERT"), std::string::npos) << props.substr(0, 400);
    EXPECT_NE(props.find("_NET_WM_STATE_MAXIMIZED_HORZ"), std::string::npos) << props.substr(0, 400);
    EXPECT_NE(props.find("Icon (32 x 32)"), std::string::npos) << props.substr(0, 400);
    EXPECT_FALSE(test_support::save_screenshot("main-window-" + std::string(c.name) + ".png", *xid).empty());

    EXPECT_NE(shell.stderr_text().find("[kovra-signin] start: off\n"), std::string::npos) << shell.stderr_text();
    EXPECT_TRUE(shell.running()) << shell.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Locales, MainWindow, testing::ValuesIn(kWindowCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The first argument ------------------------------------------------------------------------

struct ArgumentCase {
    std::string_view name;
    std::string argument;
    std::string_view served_path; // as WebKit requests it
    std::string_view href; // where the window lands
    std::string_view panel; // window.__KV_PANEL_URL
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

const ArgumentCase kArgumentCases[] = {
    // Accepted, and kept exactly as typed: capitals, the explicit port and all.
    { "accepted_as_typed", "https://WWW.Kovra.Example:443/app/other?x=1", "/app/other",
      "https://www.kovra.example/app/other?x=1", "https://WWW.Kovra.Example:443/app/other?x=1" },
    { "rejected_other_host", "https://evil.test/app/lorvane", "/app/lorvane", kBuiltin, kBuiltin },
    { "rejected_plain_http", "http://www.kovra.example/app/other", "/app/lorvane", kBuiltin, kBuiltin },
    { "rejected_sub_domain", "https://a.b.kovra.example/app/other", "/app/lorvane", kBuiltin, kBuiltin },
    // The quote reaches the global escaped, and the page script after the globals still runs.
    { "double_quote_in_path", "https://www.kovra.example/app/q\"uote", "/app/q%22uote",
      "https://www.kovra.example/app/q%22uote", "https://www.kovra.example/app/q\"uote" },
};

class FirstArgument : public ShellMain, public testing::WithParamInterface<ArgumentCase> { };

TEST_P(FirstArgument, DecidesTheStartAddress)
{
    const auto& c = GetParam();
    // Served on every host, so a window that went to a rejected address would report it.
    serve(std::string(c.served_path), R"JS(
addEventListener("load", function () {
  report({ step: "start", href: location.href, panel: window.__KV_PANEL_URL,
           guard: window.__KV_SCOPE_GUARD__ === true });
});
)JS");
    start({ c.argument });

    Json r = report("start");
    EXPECT_EQ(r["href"], c.href);
    EXPECT_EQ(r["panel"], c.panel);
    EXPECT_EQ(r["guard"], true);
    for (const auto& request : m_platform.requests())
        EXPECT_EQ(request.host, "www.kovra.example") << request.path;
}

INSTANTIATE_TEST_SUITE_P(Table, FirstArgument, testing::ValuesIn(kArgumentCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Dispatcher, gate and ready ----------------------------------------------------------------

// The own page gets null from the gate and ready commands, the framework's texts for a name with
// no body, a name not in the tables and a missing argument; the same window on a sub-domain page,
// which the tables admit, is refused by the own-page test.
TEST_F(ShellMain, GateAndReadyAnswerOnlyTheOwnPage)
{
    serve("/app/lorvane", R"JS(
addEventListener("load", async function () {
  await report({
    step: "own",
    gateOpen: await call("kovra_gate_open"),
    gateShow: await call("kovra_gate_show"),
    ready: await call("kovra_app_ready"),
    readyAgain: await call("kovra_app_ready"),
    devtools: await call("kito_devtools"),
    privateWindow: await call("kito_private_window"),
    caseDiffers: await call("Kovra_app_ready"),
    missingText: await call("tts_speak", {}),
    notGranted: await call("plugin:window|set_size", { width: 10, height: 10 }),
  });
  location.href = "https://a.b.kovra.example/app/sub";
});
)JS",
          "www.kovra.example");
    serve("/app/sub", R"JS(
addEventListener("load", async function () {
  report({
    step: "sub",
    gateOpen: await call("kovra_gate_open"),
    gateShow: await call("kovra_gate_show"),
    ready: await call("kovra_app_ready"),
    devtools: await call("kito_devtools"),
  });
});
)JS",
          "a.b.kovra.example");
    start();

    Json own = report("own");
    EXPECT_EQ(own["gateOpen"], ok(nullptr));
    EXPECT_EQ(own["gateShow"], ok(nullptr));
    EXPECT_EQ(own["ready"], ok(nullptr));
    EXPECT_EQ(own["readyAgain"], ok(nullptr));
    EXPECT_EQ(own["devtools"], err("Command kito_devtools not found"));
    EXPECT_EQ(own["privateWindow"], err("Command kito_private_window not found"));
    EXPECT_EQ(own["caseDiffers"], err("Command Kovra_app_ready not allowed by ACL"));
    EXPECT_EQ(own["notGranted"], err("Command plugin:window|set_size not allowed by ACL"));
    ASSERT_TRUE(own["missingText"].contains("err")) << own["missingText"];
    EXPECT_TRUE(own["missingText"]["err"].get<std::string>().starts_with("invalid args `text` for command `tts_speak`: "))
        << own["missingText"];

    Json sub = report("sub");
    EXPECT_EQ(sub["gateOpen"], err("gate: not the application's own page"));
    EXPECT_EQ(sub["gateShow"], err("gate: not the application's own page"));
    EXPECT_EQ(sub["ready"], err("ready: not the application's own page"));
    EXPECT_EQ(sub["devtools"], err("Command kito_devtools not found"));
}

// --- Permission policy -------------------------------------------------------------------------

constexpr std::string_view kPermissionProbe = R"JS(
function geolocation() {
  return new Promise(function (done) {
    navigator.geolocation.getCurrentPosition(function () { done("position"); },
                                             function (e) { done("error " + e.code); },
                                             { timeout: 3000 });
  });
}
async function permissions(step) {
  return {
    step: step,
    geolocation: await geolocation(),
    notification: typeof Notification === "undefined" ? "none" : await Notification.requestPermission(),
  };
}
)JS";

// Geolocation is allowed while the main window is on the platform host and denied once it has moved
// to a foreign host; notifications are denied. (User media cannot be told apart here: with no
// capture device WebKit refuses every request before asking.)
TEST_F(ShellMain, PermissionRequestsFollowTheHostOfTheTopPage)
{
    serve("/app/lorvane", std::string(kPermissionProbe) + R"JS(
addEventListener("load", async function () {
  await report(await permissions("own"));
  location.href = "https://evil.test/app/geo";
});
)JS",
          "www.kovra.example");
    serve("/app/geo", std::string(kPermissionProbe) + R"JS(
addEventListener("load", async function () { report(await permissions("foreign")); });
)JS",
          "evil.test");
    start();

    // Allowed, the request reaches the position service, which this machine lacks: "position
    // unavailable" (2) or a time-out (3), never "permission denied" (1).
    Json own = report("own");
    EXPECT_NE(own["geolocation"], "error 1") << own;
    EXPECT_TRUE(own["geolocation"].get<std::string>().starts_with("error ") || own["geolocation"] == "position") << own;
    EXPECT_EQ(own["notification"], "denied");

    Json foreign = report("foreign");
    EXPECT_EQ(foreign["geolocation"], "error 1") << foreign;
    EXPECT_EQ(foreign["notification"], "denied");
}

// --- The webview environment -------------------------------------------------------------------

// The value of `name` in the environment of process `pid`, or none.
std::optional<std::string> environment_value(pid_t pid, std::string_view name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// Every process below `root`.
std::vector<pid_t> descendants(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[std::stoi(name)] = parent;
    }
    std::vector<pid_t> found { root };
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found.push_back(pid);
    found.erase(found.begin());
    return found;
}

// The shell sets each webview variable to "1" when it is unset and leaves a set one alone; the
// web processes it starts inherit the result.
TEST_F(ShellMain, WebviewVariablesAreSetOnlyWhenUnset)
{
    // The shell inherits this process's environment, so the variable it should set is removed
    // here (one thread, before anything is started).
    unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    serve("/app/lorvane", R"JS(addEventListener("load", function () { report({ step: "loaded" }); });)JS",
          "www.kovra.example");
    auto& shell = start({}, { { "WEBKIT_DISABLE_COMPOSITING_MODE", "0" } });
    report("loaded");

    std::vector<std::string> seen;
    bool web_process = false;
    for (pid_t pid : descendants(shell.pid())) {
        auto dmabuf = environment_value(pid, "WEBKIT_DISABLE_DMABUF_RENDERER");
        auto compositing = environment_value(pid, "WEBKIT_DISABLE_COMPOSITING_MODE");
        if (!dmabuf && !compositing)
            continue; // a sandbox helper with a cleared environment
        web_process = true;
        EXPECT_EQ(dmabuf, "1") << pid;
        EXPECT_EQ(compositing, "0") << pid;
    }
    EXPECT_TRUE(web_process) << "no process of the shell carries the variables";
}

// --- The placeholder page ----------------------------------------------------------------------

// The local placeholder page, in a window the tables admit, reaches a granted command and the
// framework's application queries, which answer from the product configuration.
TEST_F(ShellMain, PlaceholderPageCallsGrantedCommands)
{
    start({}, {}, PLACEHOLDER_PROBE);
    Json r = report("placeholder");
    EXPECT_TRUE(r["href"].get<std::string>().ends_with("://localhost/index.html")) << r;
    EXPECT_EQ(r["title"], "Lorvane");
    EXPECT_EQ(r["name"], ok("Kovra-lorvane"));
    EXPECT_EQ(r["version"], ok("1.1.0"));
    EXPECT_EQ(r["identifier"], ok(build_settings::APP_IDENTIFIER));
    EXPECT_EQ(r["ttsStop"], ok(nullptr));
    EXPECT_EQ(r["devtools"], err("Command kito_devtools not found"));
}

} // namespace
