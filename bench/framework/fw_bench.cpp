// Benchmark of the layer's IPC: the round trip of a trivial command from a page, and of one with a
// 1 MiB string argument, against the floor of a bare script-message-with-reply round trip in the
// same WebKit (a main-world handler, no relay, no access check); and the access check alone, over
// the program's own tables. Prints a report and one "BENCH <json>" line. Not a test: it judges
// nothing but prints whether each target was met.
#include "access_tables.hpp"

#include <framework/access.hpp>
#include <framework/app.hpp>
#include <framework/invoke.hpp>
#include <framework/main_loop.hpp>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using framework::App;
using framework::Json;
using framework::Result;
using framework::fail;
using namespace std::chrono_literals;

namespace fwbench::assets {
extern const unsigned char index_html[];
extern const std::size_t index_html_size;
} // namespace fwbench::assets

namespace {

constexpr std::string_view kWindows[] = { "main", "kovra-battle-*", "private-*" };
constexpr framework::UrlPattern kPlatform = *framework::UrlPattern::compile("https://www.kovra.example");
constexpr framework::UrlPattern kNamed = *framework::UrlPattern::compile("https://play.kovra.example");
constexpr framework::UrlPattern kAny = *framework::UrlPattern::compile("https://*.kovra.example");
// The same four grants as every command of the program's tables.
constexpr framework::CommandGrant kGrants[] = {
    { { framework::GrantContextKind::LocalContent, {} }, kWindows, {}, std::nullopt },
    { { framework::GrantContextKind::RemoteUrl, kPlatform }, kWindows, {}, std::nullopt },
    { { framework::GrantContextKind::RemoteUrl, kNamed }, kWindows, {}, std::nullopt },
    { { framework::GrantContextKind::RemoteUrl, kAny }, kWindows, {}, std::nullopt },
};
constexpr framework::CommandEntry kAllowed[] = { { "bench_noop", kGrants } };

framework::Context make_context()
{
    framework::Context context;
    context.config.product_name = "fw-bench";
    context.config.identifier = "example.kovra.fwbench";
    context.assets.add("/index.html", { fwbench::assets::index_html, fwbench::assets::index_html_size, "text/html" });
    context.acl.allowed = kAllowed;
    context.acl.has_own_manifest = true;
    context.global_api_scripts.push_back(framework::global_api_script("__FW__"));
    return context;
}

bool handle(framework::Invoke& call)
{
    if (call.command() != "bench_noop")
        return false;
    call.resolver().resolve(Json());
    return true;
}

// The floor: a reply-capable handler in the page's own world that answers at once, with the same
// kind of value the layer sends back (a short string).
gboolean on_floor_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "1null");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

struct JsWait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<Json>> outcome;
};

void on_js_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<JsWait>> wait(static_cast<std::shared_ptr<JsWait>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    Result<Json> outcome;
    if (!value) {
        outcome = fail(error ? error->message : "script failed");
        if (error)
            g_error_free(error);
    } else {
        gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        outcome = text ? framework::parse_json(text) : Result<Json>(Json());
        g_free(text);
        g_object_unref(value);
    }
    std::lock_guard lock((*wait)->mutex);
    (*wait)->outcome = std::move(outcome);
    (*wait)->cv.notify_all();
}

Result<Json> js(const framework::Webview& webview, std::string body, std::chrono::seconds timeout = 600s)
{
    auto wait = std::make_shared<JsWait>();
    bool queued = webview.with_native_webview([wait, body = std::move(body)](WebKitWebView* view) {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_js_done, new std::shared_ptr<JsWait>(wait));
    });
    if (!queued)
        return fail("gone");
    std::unique_lock lock(wait->mutex);
    if (!wait->cv.wait_for(lock, timeout, [&] { return wait->outcome.has_value(); }))
        return fail("script timed out");
    return std::move(*wait->outcome);
}

// Times `call` (an expression giving a promise) `n` times in the page, after a warm-up, and gives
// the median and 99th percentile in microseconds. performance.now() is coarse in WebKit, so each
// sample is the mean of a small batch of calls made one after another.
std::string timing_script(const std::string& setup, const std::string& call, int n, int batch)
{
    return setup + R"JS(
const one = async () => { await )JS" + call + R"JS(; };
for (let i = 0; i < 200; i++) await one();
const n = )JS" + std::to_string(n) + R"JS(, batch = )JS" + std::to_string(batch) + R"JS(;
const samples = [];
for (let i = 0; i < n / batch; i++) {
  const start = performance.now();
  for (let j = 0; j < batch; j++) await one();
  samples.push((performance.now() - start) * 1000 / batch);
}
samples.sort((a, b) => a - b);
return { calls: n, median_us: samples[samples.length >> 1], p99_us: samples[Math.floor(samples.length * 0.99)] };)JS";
}

double access_check_ns(std::size_t iterations)
{
    framework::AccessTables tables = config::access_tables();
    auto platform = framework::Url::parse("https://www.kovra.example/app/lorvane?standalone=1");
    auto foreign = framework::Url::parse("https://evil.test/");
    framework::CallerOrigin admitted { false, &*platform };
    framework::CallerOrigin refused { false, &*foreign };
    // A realistic mix: mostly admitted calls of commands spread over the table, some refusals.
    const std::string_view commands[] = { "tts_speak", "kovra_window_ctl", "plugin:event|listen",
                                          "plugin:window|inner_size", "kovra_signin_state", "plugin:app|version" };
    std::size_t admitted_count = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < iterations; ++i) {
        auto command = commands[i % std::size(commands)];
        const auto& origin = (i % 8 == 7) ? refused : admitted;
        auto r = tables.check(command, "main", "main", origin);
        admitted_count += r.has_value() ? 1 : 0;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (admitted_count == 0)
        std::fprintf(stderr, "access check admitted nothing: the tables are not the program's\n");
    return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(iterations);
}

void run(App app, int calls, int big_calls)
{
    framework::WindowSettings settings;
    settings.label = "main";
    settings.url = "/index.html";
    settings.title = "fw bench";
    auto window = app.build_window(settings);
    if (!window) {
        std::fprintf(stderr, "build_window: %s\n", window.error().message.c_str());
        app.request_exit(1);
        return;
    }
    auto webview = window->webview();
    // The floor handler is registered on the same webview, then the page reloads so it sees it.
    framework::call_on_main([&] {
        WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(webview.native_webview());
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "benchFloor", nullptr);
        g_signal_connect(ucm, "script-message-with-reply-received::benchFloor", G_CALLBACK(on_floor_message), nullptr);
        webkit_web_view_reload(webview.native_webview());
        return true;
    });
    for (int i = 0; i < 400; ++i) {
        auto ready = js(webview, "return document.readyState === 'complete' && !!window.webkit.messageHandlers.benchFloor;", 5s);
        if (ready && *ready == true)
            break;
        std::this_thread::sleep_for(25ms);
    }

    const std::string big = "const big = 'x'.repeat(1024 * 1024);";
    auto floor = js(webview, timing_script("", "window.webkit.messageHandlers.benchFloor.postMessage('x')", calls, 10));
    auto trivial = js(webview, timing_script("", "__FW__.invoke('bench_noop', {})", calls, 10));
    auto floor_big = js(webview, timing_script(big, "window.webkit.messageHandlers.benchFloor.postMessage(big)", big_calls, 1));
    auto trivial_big = js(webview, timing_script(big, "__FW__.invoke('bench_noop', { s: big })", big_calls, 1));
    double check_ns = access_check_ns(10'000'000);

    if (!floor || !trivial || !floor_big || !trivial_big) {
        std::fprintf(stderr, "a timing script failed\n");
        app.request_exit(1);
        return;
    }
    double ratio = (*trivial)["median_us"].get<double>() / (*floor)["median_us"].get<double>();
    double ratio_big = (*trivial_big)["median_us"].get<double>() / (*floor_big)["median_us"].get<double>();
    std::printf("framework IPC benchmark (WEBKIT_DISABLE_DMABUF_RENDERER=%s)\n",
                g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") ? g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") : "unset");
    auto line = [](const char* what, const Json& r) {
        std::printf("  %-34s median %9.1f us   p99 %9.1f us   (%d calls)\n", what, r["median_us"].get<double>(),
                    r["p99_us"].get<double>(), r["calls"].get<int>());
    };
    line("floor, trivial message", *floor);
    line("layer, trivial command", *trivial);
    line("floor, 1 MiB string", *floor_big);
    line("layer, 1 MiB string argument", *trivial_big);
    std::printf("  trivial round trip / floor: %.2fx (target <= 1.5x: %s)\n", ratio, ratio <= 1.5 ? "met" : "MISSED");
    std::printf("  1 MiB round trip / floor:   %.2fx\n", ratio_big);
    std::printf("  access check alone: %.1f ns per call (target < 1000 ns: %s)\n", check_ns,
                check_ns < 1000 ? "met" : "MISSED");
    Json report = { { "floor", *floor }, { "trivial", *trivial }, { "floor_1mib", *floor_big },
                    { "trivial_1mib", *trivial_big }, { "ratio", ratio }, { "ratio_1mib", ratio_big },
                    { "access_check_ns", check_ns } };
    std::printf("BENCH %s\n", framework::to_compact_json(report).c_str());
    std::fflush(stdout);
    app.request_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    int big_calls = argc > 2 ? std::atoi(argv[2]) : 500;
    framework::Builder builder;
    builder.invoke_handler(handle).setup([calls, big_calls](App& app) -> Result<void> {
        std::thread(run, app, calls, big_calls).detach();
        return {};
    });
    auto error = std::move(builder).run(make_context(), argc, argv);
    std::fprintf(stderr, "run failed: %s\n", error.message.c_str());
    return 1;
}
