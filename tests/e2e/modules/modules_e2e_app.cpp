// A small application on the webview-window layer for the built-in modules' end-to-end tests.
// It opens three windows on the local test page: "main" (640 x 480, titled "Modules Test"),
// "second" (320 x 240, undecorated, titled "Second Window") and "hidden" (never shown). Its only
// argument is a JSON list of calls, each {"name", "window", "command", "args"}; the page of the
// named window invokes each command through the global page API, in order, and the application
// prints one line "RESULT {<name>: {"ok": bool, "value": <answer or error>}, ...}" on standard
// output before it exits with 0. Anything that goes wrong before that prints "FAILED <reason>" and
// exits with 1.
//
// The calls are made by the pages, so each one passes the layer's access check and IPC exactly as
// a real page's call does. The access tables grant the modules' default commands to the windows
// "main" and "second" for local content, plus two names that no module implements.
#include <framework/module_commands.hpp>

#include <framework/access.hpp>
#include <framework/app.hpp>
#include <framework/modules.hpp>
#include <framework/context.hpp>
#include <framework/main_loop.hpp>
#include <test_support/page_script.hpp>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace modtest::assets {
extern const unsigned char index_html[];
extern const std::size_t index_html_size;
} // namespace modtest::assets

using framework::App;
using framework::Json;
using framework::Result;
using framework::fail;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view k_global_name = "__MOD__";

constexpr std::string_view k_windows[] = { "main", "second" };
constexpr framework::CommandGrant k_grants[] = {
    { framework::GrantContext { framework::GrantContextKind::LocalContent, {} }, k_windows, {}, std::nullopt },
};

// Granted, but no module has them: they must reach the module and come back as not found.
constexpr std::string_view k_unknown_names[] = { "plugin:menu|bogus", "plugin:window|bogus" };

// The allowed table: every default command of the modules and the unknown names, in ascending
// byte order. Built once; the context refers to it for the life of the process.
const std::vector<framework::CommandEntry>& allowed_table()
{
    static const std::vector<framework::CommandEntry> table = [] {
        std::vector<framework::CommandEntry> out;
        for (const auto& entry : framework::modules::module_command_table()) {
            if (entry.in_default_set == framework::modules::InDefaultSet::Yes)
                out.push_back({ entry.full_name, k_grants });
        }
        for (std::string_view name : k_unknown_names)
            out.push_back({ name, k_grants });
        std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return out;
    }();
    return table;
}

framework::Context make_context()
{
    framework::Context context;
    context.config.product_name = "mod-e2e";
    context.config.version = "2.3.4";
    context.config.identifier = "example.kovra.modtest";
    context.config.with_global_api = true;
    context.assets.add("/index.html", { modtest::assets::index_html, modtest::assets::index_html_size, "text/html" });
    context.acl.allowed = allowed_table();
    context.acl.has_own_manifest = true;
    context.global_api_scripts.push_back(framework::global_api_script(k_global_name));
    return context;
}

[[noreturn]] void give_up(const std::string& reason)
{
    std::printf("FAILED %s\n", reason.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

// Runs `body` as an async function in the page's world of window `label` and gives its JSON
// result. Called from the scenario thread.
Result<Json> run_script(const App& app, const std::string& label, std::string body)
{
    auto window = app.get_window(label);
    if (!window)
        return fail("no window " + label);
    auto outcome = test_support::run_page_script(window->webview(), std::move(body), 20s);
    if (!outcome)
        return fail(outcome.error().message + " (window " + label + ")");
    return outcome;
}

// Waits until the page of `label` has loaded and carries the global API.
void wait_for_page(const App& app, const std::string& label)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto ready = run_script(app, label,
                                "return document.readyState === 'complete' && typeof window." + std::string(k_global_name)
                                    + " === 'object';");
        if (ready && ready->is_boolean() && ready->get<bool>())
            return;
        std::this_thread::sleep_for(25ms);
    }
    give_up("the page of " + label + " never became ready");
}

// The page side of one batch: invokes each call in order and collects its outcome by name. The
// outcomes come back as JSON text made by the page, because WebKit's transfer of a script's object
// result does not keep the order of its members, and the order of an answer's members is part of
// what the cases check.
std::string batch_script(const Json& calls)
{
    return "const calls = " + framework::to_compact_json(calls) + ";\n"
        "const out = {};\n"
        "for (const c of calls) {\n"
        "  try { out[c.name] = { ok: true, value: await window." + std::string(k_global_name)
        + ".invoke(c.command, c.args) }; }\n"
          "  catch (e) { out[c.name] = { ok: false, value: e }; }\n"
          "}\n"
          "return JSON.stringify(out);";
}

void run_scenario(App app, Json calls)
{
    framework::WindowSettings main;
    main.label = "main";
    main.url = "/index.html";
    main.title = "Modules Test";
    main.inner_size = { 640, 480 };
    framework::WindowSettings second;
    second.label = "second";
    second.url = "/index.html";
    second.title = "Second Window";
    second.inner_size = { 320, 240 };
    second.decorations = false;
    framework::WindowSettings hidden;
    hidden.label = "hidden";
    hidden.url = "/index.html";
    hidden.title = "Hidden Window";
    hidden.visible = false;
    for (auto* settings : { &main, &second, &hidden }) {
        auto built = app.build_window(*settings);
        if (!built)
            give_up("building " + settings->label + ": " + built.error().message);
    }
    wait_for_page(app, "main");
    wait_for_page(app, "second");

    Json results = Json::object();
    // Consecutive calls of the same window go out as one batch, so the order of the list is kept.
    std::size_t i = 0;
    while (i < calls.size()) {
        const std::string window = calls[i].value("window", "main");
        Json batch = Json::array();
        while (i < calls.size() && calls[i].value("window", "main") == window)
            batch.push_back(calls[i++]);
        auto outcome = run_script(app, window, batch_script(batch));
        if (!outcome)
            give_up("running calls in " + window + ": " + outcome.error().message);
        if (!outcome->is_string())
            give_up("the page of " + window + " gave no JSON text: " + framework::to_compact_json(*outcome));
        auto answers = framework::parse_json(outcome->get<std::string>());
        if (!answers || !answers->is_object())
            give_up("the page of " + window + " gave no JSON object");
        for (auto& [name, value] : answers->items())
            results[name] = value;
    }
    std::printf("RESULT %s\n", framework::to_compact_json(results).c_str());
    std::fflush(stdout);
    app.request_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        give_up("usage: modules_e2e_app '<json list of calls>'");
    auto calls = framework::parse_json(argv[1]);
    if (!calls || !calls->is_array())
        give_up("the argument is not a JSON list");
    Json call_list = std::move(*calls);

    // A run that hangs must still end, with a reason, before the test's own time limit.
    std::thread([] {
        std::this_thread::sleep_for(90s);
        give_up("the scenario took longer than 90 s");
    }).detach();

    int fake_argc = 1;
    framework::Builder builder;
    framework::modules::register_builtin_modules(builder);
    builder.setup([call_list](App& app) -> Result<void> {
        std::thread(run_scenario, app, call_list).detach();
        return {};
    });
    framework::Error error = std::move(builder).run(make_context(), fake_argc, argv);
    give_up("the application did not start: " + error.message);
}
