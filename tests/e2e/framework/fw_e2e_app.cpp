// A small application on the webview-window layer, driven by a scenario name on its command line.
// Each scenario opens real windows, lets their pages call the test commands, and prints what it
// observed as one line "RESULT <json>" on standard output before it asks the application to exit.
// The end-to-end tests (fw_e2e_test.cpp) run one process per scenario and judge that line.
//
// The scenario runs on a thread of its own, so every window and webview operation it makes is a
// call from a worker thread through the layer's main-loop bridge.
#include "test_context.hpp"

#include <framework/app.hpp>
#include <framework/caller.hpp>
#include <framework/modules.hpp>
#include <framework/invoke.hpp>
#include <framework/main_loop.hpp>
#include <framework/runtime.hpp>
#include <test_support/page_script.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using framework::App;
using framework::Json;
using framework::Result;
using framework::Webview;
using framework::Window;
using framework::fail;
using namespace std::chrono_literals;

namespace {

// Addresses of the calls the echo command saw, for the tests that check nothing arrived.
std::mutex g_seen_mutex;
// Filled by the test_echo handler and copied by the scenario's thread, both under g_seen_mutex. It
// is never cleared, so a scenario finds every echo call since the process started, in order of
// arrival.
std::vector<std::string> g_seen_origins;

// Gives true when it has taken the command, whether the answer is already given or comes later,
// and false for a name it doesn't know, which hands the call back unanswered.
bool handle_command(framework::Invoke& call)
{
    const std::string& name = call.command();
    if (name == "test_echo") {
        {
            std::lock_guard lock(g_seen_mutex);
            g_seen_origins.push_back(call.origin_url());
        }
        Json out = Json::object();
        // A call without JSON arguments has a null pointer here and reports null, so the answer
        // has the "args" member in either case.
        out["args"] = call.args() ? *call.args() : Json();
        out["origin"] = call.origin_url();
        out["window"] = framework::webview_of(call).label();
        call.resolver().resolve(std::move(out));
        return true;
    }
    if (name == "test_bytes") {
        // Null when the call's body is not raw bytes. The bytesAsJson step of scenario_invoke_main
        // sends an object to get this rejection.
        const auto* bytes = call.bytes();
        if (!bytes) {
            call.resolver().reject("test_bytes: expected bytes");
            return true;
        }
        // Kept in 64 bits so it does not wrap like a byte: the test's 1, 2, 3 and 250 give length
        // 4 and sum 256.
        std::uint64_t sum = 0;
        for (auto b : *bytes)
            sum += b;
        call.resolver().resolve(Json { { "length", bytes->size() }, { "sum", sum } });
        return true;
    }
    if (name == "test_text") {
        // Answers the text argument, as the value itself or as a member beside another.
        auto text = framework::arg_text(call, "s");
        if (!text) {
            call.resolver().reject(text.error().message);
            return true;
        }
        // The result and the optional inside it are tested together, so a wrap argument that can't
        // be read counts as not given. Only one of the two branches runs, so the text is moved
        // once.
        auto wrapped = framework::arg_opt_text(call, "wrap");
        if (wrapped && *wrapped)
            call.resolver().resolve(Json { { "before", 1 }, { **wrapped, std::move(*text) }, { "after", "a" } });
        else
            call.resolver().resolve(Json(std::move(*text)));
        return true;
    }
    if (name == "test_broken_text") {
        // Answers `length` letters and a byte that is not UTF-8, as text read from outside may be.
        auto length = framework::arg_opt_u64(call, "length");
        if (!length) {
            call.resolver().reject(length.error().message);
            return true;
        }
        // A length of 3 gives "xxx" and the byte 0xff, which occurs nowhere in well-formed UTF-8.
        // For 100000 letters the page compares the answer with the same letters followed by
        // U+FFFD.
        call.resolver().resolve(Json(std::string(length->value_or(0), 'x') + "\xff"));
        return true;
    }
    if (name == "test_throw")
        throw std::runtime_error("handler exploded");
    if (name == "test_async") {
        // Answered later from a worker of the runtime, after the handler returned.
        auto taken = std::make_shared<framework::Invoke>(std::move(call));
        // The shared pointer keeps the call alive until the worker has answered. The call was
        // moved out above, so the handler must not touch it any more, and it returns true although
        // no answer exists yet.
        framework::runtime::spawn([taken] {
            std::this_thread::sleep_for(20ms);
            taken->resolver().resolve(Json { { "from", "worker" } });
        });
        return true;
    }
    if (name == "test_async_throw") {
        // The task fails while it owns the call: dropping the call still answers it.
        auto taken = std::make_shared<framework::Invoke>(std::move(call));
        // Mutable, so that the task can move the captured pointer into its own local. The throw
        // then destroys that local, and once the handler's own copy is gone too, the call is
        // dropped with no answer given by this code.
        framework::runtime::spawn([taken]() mutable {
            auto owned = std::move(taken);
            throw std::runtime_error("task exploded");
        });
        return true;
    }
    return false;
}

// Runs `body` as an async function in the page's own world and gives its JSON result.
Result<Json> js(const Webview& webview, std::string body, std::chrono::milliseconds timeout = 15s)
{
    return test_support::run_page_script(webview, std::move(body), timeout);
}

// Polls `condition` every 25 ms until it holds or the deadline passes.
bool poll(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 15s)
{
    // A steady clock, so a change of the system time neither shortens nor stretches the wait. The
    // deadline is looked at only between checks, so a slow condition can run past it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    // One last check after the deadline: a condition that came true during the final sleep still
    // counts, and a timeout of zero still tests once.
    return condition();
}

// Waits until the webview shows a complete document whose address starts with `prefix`.
bool wait_ready(const Webview& webview, std::string_view prefix)
{
    return poll([&] {
        // Each try has its own limit of 2 seconds, so one script that gets no answer while the
        // page is being replaced does not use up the whole wait. A failed try counts as not ready.
        auto state = js(webview, "return [location.href, document.readyState];", 2s);
        // The shape is tested before the elements are read, because indexing another kind of value
        // could fail. The address has to match as well, since the page being left may also report
        // "complete".
        return state && state->is_array() && state->size() == 2 && (*state)[1] == "complete"
            && (*state)[0].get<std::string>().starts_with(prefix);
    });
}

// Ends the run with status 3 when the scenario itself can't go on, which keeps it apart from a
// scenario that ran and reported odd values. No RESULT line is printed from here.
[[noreturn]] void harness_fail(const App& app, const std::string& what)
{
    std::fprintf(stderr, "HARNESS %s\n", what.c_str());
    std::fflush(stderr);
    if (!app.request_exit(3))
        framework::cleanup_and_exit(3);
    // The exit happens on another thread, so this one waits for the process to end. Returning
    // would break the noreturn promise, and the callers go on to use values that they don't have.
    for (;;)
        std::this_thread::sleep_for(1s);
}

Window open(const App& app, const std::string& label, const std::string& url, std::string_view ready_prefix = {})
{
    framework::WindowSettings settings;
    settings.label = label;
    settings.url = url;
    settings.title = "fw " + label;
    settings.inner_size = { 800, 600 };
    auto window = app.build_window(settings);
    if (!window)
        harness_fail(app, "build_window " + label + ": " + window.error().message);
    std::string prefix(ready_prefix.empty() ? std::string_view(url) : ready_prefix);
    if (!wait_ready(window->webview(), prefix))
        harness_fail(app, "page did not load: " + url);
    return *window;
}

// For scripts that have to succeed: an uncaught rejection in the page ends the whole run through
// harness_fail. A script that expects a failure must therefore catch it and return it as a value,
// as the settle helpers do.
Json must_js(const App& app, const Webview& webview, const std::string& body)
{
    auto out = js(webview, body);
    if (!out)
        harness_fail(app, "script failed: " + out.error().message);
    return *out;
}

// Makes an outcome comparable in the RESULT line: "ok" for success, otherwise the error's own
// text.
Json error_text(const Result<void>& r)
{
    return r ? Json("ok") : Json(r.error().message);
}

// The standard probe: one test command and one event-module command, each as {ok} or {err}.
constexpr const char* kProbe = R"JS(
const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { err: e }; } };
return {
  echo: await settle(__FW__.invoke("test_echo", { probe: 1 })),
  listen: await settle(__FW__.listen("fw-probe", () => {}).then(() => "listening")),
};)JS";

void emit_result(const App& app, const Json& result)
{
    // Compact JSON keeps the result on one line. The flush has to come before the exit request,
    // because output to a pipe is buffered and the process may end without writing it out.
    std::printf("RESULT %s\n", framework::to_compact_json(result).c_str());
    std::fflush(stdout);
    if (!app.request_exit(0))
        framework::cleanup_and_exit(0);
}

// --- scenarios -----------------------------------------------------------------------------

void scenario_probe(const App& app, const std::vector<std::string>& args)
{
    // The only scenario that takes arguments: the window's label and the address to open. Running
    // the same probe under different pairs shows what each pair is allowed to call.
    if (args.size() < 2)
        harness_fail(app, "probe needs a label and an address");
    auto window = open(app, args[0], args[1]);
    emit_result(app, must_js(app, window.webview(), kProbe));
}

void scenario_invoke_main(const App& app)
{
    auto window = open(app, "main", "https://www.kovra.example/fw/main");
    // The members are awaited one after another, so apart from inFlight and nested each call is
    // over before the next starts. One wide unit is 9 bytes of UTF-8, so 20000 of them make 180000
    // bytes with quotes, line feeds and NULs throughout. Most large values are compared inside the
    // page, which keeps them out of the RESULT line. The nested step starts a second call from a
    // listener that runs while the first one is being sent.
    auto out = must_js(app, window.webview(), R"JS(
const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { err: e }; } };
const big = "x".repeat(100000);
const wide = "é\"\n\u{1F600}\0".repeat(20000);
return {
  echo: await settle(__FW__.invoke("test_echo", { a: 1, s: "é\"\n", n: null, arr: [1, 2] })),
  noArgs: await settle(__FW__.invoke("test_echo")),
  bytes: await settle(__FW__.invoke("test_bytes", new Uint8Array([1, 2, 3, 250]))),
  buffer: await settle(__FW__.invoke("test_bytes", new Uint8Array([7, 8]).buffer)),
  bytesAsJson: await settle(__FW__.invoke("test_bytes", { a: 1 })),
  thrown: await settle(__FW__.invoke("test_throw", {})),
  async: await settle(__FW__.invoke("test_async", {})),
  asyncThrow: await settle(__FW__.invoke("test_async_throw", {})),
  missing: await settle(__FW__.invoke("test_missing", {})),
  notGranted: await settle(__FW__.invoke("not_granted", {})),
  caseDiffers: await settle(__FW__.invoke("Test_echo", {})),
  big: await settle(__FW__.invoke("test_echo", { big }).then((r) => r.args.big.length)),
  largeMembers: await settle(__FW__.invoke("test_echo", { first: 1, wide, second: [2], other: big, n: null })
    .then((r) => JSON.stringify(r.args) === JSON.stringify({ first: 1, wide, second: [2], other: big, n: null }))),
  largeAnswer: await settle(__FW__.invoke("test_text", { s: wide }).then((r) => r === wide)),
  largeMemberAnswer: await settle(__FW__.invoke("test_text", { s: wide, wrap: "w" })
    .then((r) => JSON.stringify(r) === JSON.stringify({ before: 1, w: wide, after: "a" }))),
  brokenText: await settle(__FW__.invoke("test_broken_text", { length: 3 })),
  largeBrokenText: await settle(__FW__.invoke("test_broken_text", { length: 100000 })
    .then((r) => r === big + "\u{fffd}")),
  largeNotText: await settle(__FW__.invoke("test_text", { s: 5, pad: big })),
  inFlight: await settle(Promise.all(Array.from({ length: 16 }, (_, i) => __FW__.invoke("test_echo", { i })))
    .then((rs) => rs.map((r) => r.args.i))),
  nested: await settle(new Promise((resolve, reject) => {
    let inner = null;
    const onCall = () => {
      document.removeEventListener("__framework_ipc_call", onCall);
      inner = __FW__.invoke("test_echo", { n: 2 });
    };
    document.addEventListener("__framework_ipc_call", onCall);
    __FW__.invoke("test_echo", { n: 1 }).then((outer) => inner.then((r) => resolve([outer.args.n, r.args.n])), reject);
  })),
  handlerVisibleToPage: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.frameworkIpc),
};)JS");
    emit_result(app, out);
}

void scenario_iframe(const App& app)
{
    auto window = open(app, "main", "https://www.kovra.example/fw/outer");
    // The listener is in place before the frame is added, so its report can't arrive unheard. The
    // script waits for that message without a limit of its own; the 15 seconds of js() end it if
    // the frame stays silent.
    auto frame = must_js(app, window.webview(), R"JS(
const report = new Promise((resolve) => {
  window.addEventListener("message", (e) => {
    if (e.data && e.data.fwFrameReport) resolve({ origin: e.origin, report: e.data.fwFrameReport });
  });
});
const frame = document.createElement("iframe");
frame.src = "https://evil.test/fw/frame.html";
document.body.appendChild(frame);
return await report;)JS");
    // A call the top page makes afterwards still works, and is the only one the handler saw.
    auto top = must_js(app, window.webview(), "return await __FW__.invoke('test_echo', {}).then(r => r.origin);");
    // Copied after the top page's call, so the list covers the frame's attempts and that call
    // together.
    Json seen = Json::array();
    {
        std::lock_guard lock(g_seen_mutex);
        for (auto& origin : g_seen_origins)
            seen.push_back(origin);
    }
    emit_result(app, Json { { "frame", frame }, { "top", top }, { "seen", seen } });
}

void scenario_navigate_away(const App& app)
{
    auto window = open(app, "main", "https://www.kovra.example/fw/start");
    // The same probe runs before and after the move to another host in one window with one label,
    // so a difference between the two answers comes from the address.
    auto before = must_js(app, window.webview(), kProbe);
    must_js(app, window.webview(), "location.href = 'https://evil.test/fw/away'; return null;");
    // The script above only starts the navigation. Without this wait the next probe could still
    // run in the old page.
    if (!wait_ready(window.webview(), "https://evil.test/fw/away"))
        harness_fail(app, "navigation to the foreign host did not finish");
    auto after = must_js(app, window.webview(), kProbe);
    // The foreign page speaks the relay's protocol itself and puts the platform's address where
    // the relay puts the caller's; the relay's own stamp comes first, so the call goes nowhere.
    auto forged = must_js(app, window.webview(), R"JS(
return await new Promise((resolve) => {
  document.addEventListener("__framework_ipc_reply", (e) => {
    if (typeof e.detail === "string" && e.detail.startsWith("77:")) resolve(e.detail.slice(3));
  });
  document.dispatchEvent(new CustomEvent("__framework_ipc_call",
    { detail: "77:https://www.kovra.example/fw/start\n9:test_echo{}" }));
});)JS");
    // Taken last, so that an echo call let through from the second host, by the probe or by the
    // handmade message, would show up here.
    Json seen = Json::array();
    {
        std::lock_guard lock(g_seen_mutex);
        for (auto& origin : g_seen_origins)
            seen.push_back(origin);
    }
    emit_result(app, Json { { "before", before }, { "after", after }, { "forged", forged }, { "seen", seen } });
}

void scenario_events(const App& app)
{
    auto main = open(app, "main", "https://www.kovra.example/fw/e1");
    auto other = open(app, "kovra-battle-2", "https://a.b.kovra.example/fw/e2");
    // The received numbers and the function that stops listening are put on window, because each
    // script runs in a function of its own and later scripts need both.
    const char* listen = R"JS(
window.__got = [];
window.__unlisten = await __FW__.listen("fw-evt", (e) => __got.push(e.payload.n));
return "ok";)JS";
    must_js(app, main.webview(), listen);
    must_js(app, other.webview(), listen);

    std::mutex native_mutex;
    std::vector<int> native;
    // The callback holds references to the two locals above, so it must be removed before this
    // function returns. A payload without "n" is recorded as -1, not skipped.
    auto id = app.listen("fw-evt", [&](const Json& payload) {
        std::lock_guard lock(native_mutex);
        native.push_back(payload.value("n", -1));
    });

    auto emitted = app.emit("fw-evt", Json { { "n", 1 } });
    must_js(app, main.webview(), "await __FW__.emit('fw-evt', { n: 2 }); return null;");
    // Addressed to "main" alone, so the number 3 should be missing from the other window's list.
    auto emitted_to = app.emit_to("main", "fw-evt", Json { { "n", 3 } });
    // Awaited, so the other window has stopped listening before 4 is sent. Its list is then
    // expected to be 1, 2, while the main window's is 1, 2, 3, 4.
    must_js(app, other.webview(), "await __unlisten(); return null;");
    app.emit("fw-evt", Json { { "n", 4 } });
    auto bad_name = app.emit("bad event name!", Json());

    // A failed script gives null, whose size is 0, so the polls below take it for "not there yet".
    auto got = [&](const Webview& w) { return js(w, "return __got;").value_or(Json()); };
    // Delivery to the pages runs on its own time, hence the waits. Their outcomes are not looked
    // at: if a count is not reached, the lists are reported as they stand and the test can see
    // what is missing.
    poll([&] { return got(main.webview()).size() == 4; });
    poll([&] { return got(other.webview()).size() == 2; });
    poll([&] {
        std::lock_guard lock(native_mutex);
        return native.size() == 4;
    });
    // Comes before the last copy, so that the list is no longer meant to change, and before native
    // and its mutex go out of scope.
    app.unlisten(id);
    Json native_json;
    {
        std::lock_guard lock(native_mutex);
        native_json = native;
    }
    emit_result(app, Json { { "main", got(main.webview()) },
                            { "other", got(other.webview()) },
                            { "native", native_json },
                            { "emit", error_text(emitted) },
                            { "emit_to", error_text(emitted_to) },
                            { "bad_name", error_text(bad_name) } });
}

// Reads a value of the native window on the main thread.
template <class T>
std::optional<T> native_read(const Window& window, std::function<T(GtkWindow*)> read)
{
    // The inner optional is empty when the native window is gone, and the outer result fails when
    // the call did not reach the main thread. value_or folds both into one empty optional, so
    // callers choose a single fallback.
    return framework::call_on_main([&]() -> std::optional<T> {
        GtkWindow* native = window.native_window();
        if (!native)
            return std::nullopt;
        return read(native);
    })
        .value_or(std::nullopt);
}

void scenario_worker_ops(const App& app)
{
    auto window = open(app, "main", "/index.html", "app://localhost/index.html");
    auto webview = window.webview();
    Json out = Json::object();
    out["is_main_thread"] = framework::is_main_thread();

    out["set_size"] = error_text(window.set_size({ 640, 480 }));
    // The page learns of its new size some time after set_size has answered, so the size is
    // polled. Both numbers must match at the same moment.
    out["inner"] = poll([&] {
        auto size = js(webview, "return [innerWidth, innerHeight];");
        return size && *size == Json { 640, 480 };
    });
    out["bad_size"] = error_text(window.set_size({ -1, 10 }));

    out["set_decorations"] = error_text(window.set_decorations(false));
    // The fallback is the value the test does not want: after decorations were turned off, a
    // failed read reports true and can't pass for success. The visibility and developer_extras
    // reads below follow the same rule.
    out["decorated"] = native_read<bool>(window, [](GtkWindow* w) { return gtk_window_get_decorated(w) != FALSE; })
                           .value_or(true);

    out["hide"] = error_text(window.hide());
    out["visible_after_hide"] = native_read<bool>(window, [](GtkWindow* w) {
                                    return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
                                }).value_or(true);
    out["show"] = error_text(window.show());
    out["visible_after_show"] = native_read<bool>(window, [](GtkWindow* w) {
                                    return gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE;
                                }).value_or(false);

    out["title"] = window.title().value_or("<error>");
    // A window built without an icon of its own shows the context's default icon (2x2 here).
    out["icon"] = native_read<Json>(window, [](GtkWindow* w) {
                      GdkPixbuf* icon = gtk_window_get_icon(w);
                      return icon ? Json { gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon) } : Json();
                  }).value_or(Json());
    out["developer_extras"] = framework::call_on_main([&] {
                                  WebKitWebView* view = webview.native_webview();
                                  return view && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view));
                              }).value_or(true);

    // Registered state, from this worker thread: the first registration of a type is kept.
    out["state_first"] = app.manage(std::make_shared<int>(1));
    out["state_second"] = app.manage(std::make_shared<int>(2));
    // Double dereference: the result first, then the shared pointer in it. The first registration
    // held 1 and the second 2, so the value tells which one was kept.
    auto kept = app.state<int>();
    out["state_value"] = kept ? Json(**kept) : Json(kept.error().message);
    out["state_missing"] = app.state<double>().has_value();

    out["eval"] = error_text(webview.eval("document.title = 'changed by eval';"));
    // eval reports only its own outcome, not the script's effect, so the new title is looked for
    // from a second script.
    out["eval_seen"] = poll([&] { return js(webview, "return document.title;").value_or(Json()) == "changed by eval"; });

    out["navigate"] = error_text(webview.navigate("/index.html?second=1"));
    out["navigated"] = wait_ready(webview, "app://localhost/index.html?second=1");
    out["url"] = webview.url().value_or("<error>");
    out["bad_navigate"] = error_text(webview.navigate("not a url"));

    // Two builds that are expected to fail, one for a label in use and one for a label with a
    // space. Only the error texts are kept, and "built" marks a window that came into being after
    // all.
    framework::WindowSettings duplicate;
    duplicate.label = "main";
    auto again = app.build_window(duplicate);
    out["duplicate_label"] = again ? Json("built") : Json(again.error().message);
    framework::WindowSettings bad;
    bad.label = "bad label";
    auto bad_built = app.build_window(bad);
    out["bad_label"] = bad_built ? Json("built") : Json(bad_built.error().message);

    out["found"] = app.get_window("main").has_value();
    // Counted after the failed builds, so a window left behind by one of them would raise the
    // number above one.
    out["windows"] = app.windows().size();
    emit_result(app, out);
}

void scenario_gone(const App& app)
{
    auto main = open(app, "main", "/index.html", "app://localhost/index.html");
    auto doomed = open(app, "kovra-battle-3", "/index.html", "app://localhost/index.html");
    // Atomic because the event callback may run on another thread than this one. The callback
    // refers to this local, so it has to outlive the window's events.
    std::atomic<int> destroyed = 0;
    doomed.on_event([&](const Window&, const framework::WindowEvent& e) {
        if (e.kind == framework::WindowEvent::Kind::Destroyed)
            ++destroyed;
    });
    // Fetched while the window is still alive. The calls after close() go through this handle and
    // doomed, to record what handles of a closed window answer.
    auto webview = doomed.webview();
    Json out = Json::object();
    out["close"] = error_text(doomed.close());
    // Read straight after close() without polling: the count includes the event only if it was
    // delivered before close() returned.
    out["destroyed_events"] = destroyed.load();
    out["alive"] = doomed.is_alive();
    auto url = webview.url();
    out["url"] = url ? Json(*url) : Json(url.error().message);
    out["navigate"] = error_text(webview.navigate("/index.html"));
    out["eval"] = error_text(webview.eval("1"));
    out["show"] = error_text(doomed.show());
    out["set_size"] = error_text(doomed.set_size({ 100, 100 }));
    auto title = doomed.title();
    out["title"] = title ? Json(*title) : Json(title.error().message);
    out["clear_wait"] = error_text(webview.clear_all_browsing_data_and_wait());
    std::promise<Result<void>> cleared;
    webview.clear_all_browsing_data([&](Result<void> r) { cleared.set_value(std::move(r)); });
    // May follow the callback, since a promise keeps a value that was set before its future is
    // fetched.
    auto cleared_future = cleared.get_future();
    // Limited to 10 seconds, so a callback that never runs gives "no answer" in the result and
    // does not hang the scenario.
    out["clear_callback"] = cleared_future.wait_for(10s) == std::future_status::ready ? error_text(cleared_future.get())
                                                                                       : Json("no answer");
    out["with_native_webview"] = webview.with_native_webview([](WebKitWebView*) {});
    out["with_native_window"] = doomed.with_native_window([](GtkWindow*) {});
    out["found"] = app.get_window("kovra-battle-3").has_value();
    // Shows that closing one window left the other one running.
    out["main_alive"] = main.is_alive();
    out["close_again"] = error_text(doomed.close());
    emit_result(app, out);
}

void scenario_local(const App& app)
{
    auto window = open(app, "main", "/index.html", "app://localhost/index.html");
    // This settle turns the error into text, because fetch rejects with an Error object, which has
    // no enumerable members and would become {} in JSON. head gives the status, the content type
    // and whether the body has any text, for one page that exists and one that should not.
    auto out = must_js(app, window.webview(), R"JS(
const settle = async (p) => { try { return { ok: await p }; } catch (e) { return { err: String(e) }; } };
const head = async (path) => { const r = await fetch(path); return [r.status, r.headers.get("content-type"), (await r.text()).length > 0]; };
return {
  title: document.title,
  marker: document.getElementById("marker").textContent,
  echo: await settle(__FW__.invoke("test_echo", {}).then((r) => r.origin)),
  index: await settle(head("/index.html")),
  missing: await settle(head("/missing.html")),
  csp: document.querySelector("meta[http-equiv='Content-Security-Policy']") !== null,
};)JS");
    emit_result(app, out);
}

void scenario_clear_data(const App& app)
{
    const std::string address = "https://www.kovra.example/fw/cookies";
    auto window = open(app, "main", address);
    auto webview = window.webview();
    Json out = Json::object();
    // Fills two separate stores, a cookie and local storage, so that the check after clearing
    // covers both. The max-age makes the cookie one that is kept on disk.
    out["set"] = must_js(app, webview,
                         "document.cookie = 'fwk=1; max-age=3600; path=/; Secure'; localStorage.setItem('fwl', '1');"
                         "return document.cookie;");
    const char* home = g_get_user_data_dir();
    std::string cookies = std::string(home) + "/" + std::string(fwtest::kIdentifier) + "/cookies.sqlite";
    // The cookie reaches the disk some time after the page has set it. Waiting for the file here
    // means that the clearing below meets stored data.
    out["cookie_file"] = poll([&] {
        struct stat st;
        return ::stat(cookies.c_str(), &st) == 0;
    });
    out["clear"] = error_text(webview.clear_all_browsing_data_and_wait());
    // The added query gives wait_ready a prefix that the page already shown does not have, so it
    // waits for the new load.
    out["reload"] = error_text(webview.navigate(address + "?again=1"));
    if (!wait_ready(webview, address + "?again=1"))
        harness_fail(app, "reload did not finish");
    // After a full clearing the page is expected to give an empty cookie string and null.
    out["after"] = must_js(app, webview, "return [document.cookie, localStorage.getItem('fwl')];");
    emit_result(app, out);
}

// Website data outlives the process: one run stores a cookie, the next run (same user folders)
// sees it. The cookie database lives under the user's data folder, named after the identifier.
constexpr const char* kPersistAddress = "https://www.kovra.example/fw/persist";

void scenario_persist_set(const App& app)
{
    auto window = open(app, "main", kPersistAddress);
    Json out = Json::object();
    // Without max-age this would be a session cookie, which is not meant to outlive the process,
    // and the next run would find nothing.
    out["set"] = must_js(app, window.webview(),
                         "document.cookie = 'fwp=1; max-age=3600; path=/; Secure'; return document.cookie;");
    std::string cookies = std::string(g_get_user_data_dir()) + "/" + std::string(fwtest::kIdentifier) + "/cookies.sqlite";
    // Also asks for a size above zero, so a database file that was only created does not count.
    // The run must not end before this, or the next one could start without the cookie.
    out["cookie_file"] = poll([&] {
        struct stat st;
        return ::stat(cookies.c_str(), &st) == 0 && st.st_size > 0;
    });
    emit_result(app, out);
}

void scenario_persist_get(const App& app)
{
    auto window = open(app, "main", kPersistAddress);
    Json out = Json::object();
    // Reads only and sets nothing, so a cookie found here has to come from an earlier run with the
    // same user folders.
    out["cookie"] = must_js(app, window.webview(), "return document.cookie;");
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + std::string(fwtest::kIdentifier);
    struct stat st;
    // st is filled only when stat succeeds, so the mode is read after that test.
    out["cache_dir"] = ::stat(cache.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    emit_result(app, out);
}

void scenario_last_window(const App& app)
{
    auto window = open(app, "main", "/index.html", "app://localhost/index.html");
    // Printed and flushed before the close, because the process may end at any moment once the
    // last window is gone. emit_result is not used, as its exit request would hide what closing
    // alone does.
    std::printf("RESULT {\"opened\":true}\n");
    std::fflush(stdout);
    // No exit request: closing the last window ends the application with status 0.
    window.close();
}

// Takes copies of all three, because the thread is detached and outlives the setup callback that
// starts it.
void run_scenario(App app, std::string name, std::vector<std::string> args)
{
    if (name == "probe")
        scenario_probe(app, args);
    else if (name == "invoke_main")
        scenario_invoke_main(app);
    else if (name == "iframe")
        scenario_iframe(app);
    else if (name == "navigate_away")
        scenario_navigate_away(app);
    else if (name == "events")
        scenario_events(app);
    else if (name == "worker_ops")
        scenario_worker_ops(app);
    else if (name == "gone")
        scenario_gone(app);
    else if (name == "local")
        scenario_local(app);
    else if (name == "clear_data")
        scenario_clear_data(app);
    else if (name == "persist_set")
        scenario_persist_set(app);
    else if (name == "persist_get")
        scenario_persist_get(app);
    else if (name == "last_window")
        scenario_last_window(app);
    else if (name == "exit_code") {
        // Prints its own line and asks for status 7, which nothing else here uses, so the test can
        // tell that a chosen status reaches the process's exit. emit_result would ask for 0.
        std::printf("RESULT {}\n");
        std::fflush(stdout);
        app.request_exit(7);
    } else
        harness_fail(app, "unknown scenario " + name);
}

} // namespace

int main(int argc, char** argv)
{
    // Status 2 stands for a missing scenario name, apart from the 3 of harness_fail and the 1 of a
    // failed run.
    if (argc < 2) {
        std::fprintf(stderr, "usage: fw_e2e_app <scenario> [args...]\n");
        return 2;
    }
    std::string scenario = argv[1];
    // With a scenario name alone both ends are argv + 2, which gives an empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    framework::Builder builder;
    framework::modules::register_builtin_modules(builder);
    // Setup must return so that the main loop can start, which is why the scenario gets a thread
    // of its own: its calls to the main thread need that loop. For "setup_fails" no thread is
    // started, so no RESULT line appears.
    builder.invoke_handler(handle_command).setup([scenario, args](App& app) -> Result<void> {
        if (scenario == "setup_fails")
            return fail("boom");
        // Detached: the process ends through the layer's exit path, not by joining.
        std::thread(run_scenario, app, scenario, args).detach();
        return {};
    });
    // run consumes the builder and comes back only with an error; an ordinary exit ends the
    // process inside it. Reaching the next line therefore means that the application failed to
    // run.
    auto error = std::move(builder).run(fwtest::make_context(), argc, argv);
    std::fprintf(stderr, "run failed: %s\n", error.message.c_str());
    return 1;
}
