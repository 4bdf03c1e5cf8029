// Benchmark of the layer's IPC: the round trip of a trivial command from a page, and of one with a
// 1 MiB string argument, against the floor of a bare script-message-with-reply round trip in the
// same WebKit (a main-world handler, no relay, no access check); the calls per second with 1, 4 and
// 16 trivial calls in flight against the floor's; and the access check alone, over
// the program's own tables. Runs inside the test world (bench/framework/run.sh), on a page of the
// fake platform's origin, so calls take the remote-origin path of the check as the shell's do.
// Prints a report and one "BENCH <json>" line. Not a test: it judges nothing but prints whether each
// target was met.
#include "command_table.hpp"

#include <framework/access.hpp>
#include <framework/app.hpp>
#include <framework/modules.hpp>
#include <framework/invoke.hpp>
#include <framework/main_loop.hpp>
#include <test_support/page_script.hpp>

#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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

// Arrival times of the calls of the series now running, on the main thread where both handlers
// run. The page makes its calls one after another, each awaiting the answer of the one before, so
// the time between two arrivals is one whole round trip: answer to the page, next call to here.
// Taking the times natively avoids the page clock, which WebKit coarsens to a millisecond.
std::vector<std::chrono::steady_clock::time_point>& arrivals()
{
    static std::vector<std::chrono::steady_clock::time_point> times;
    return times;
}

bool handle(framework::Invoke& call)
{
    if (call.command() != "bench_noop")
        return false;
    arrivals().push_back(std::chrono::steady_clock::now());
    call.resolver().resolve(Json());
    return true;
}

// The floor: a reply-capable handler in the page's own world, no relay and no access check. It
// reads the message as text, as any receiver of an argument must, and answers at once with the
// same kind of value the layer sends back (a short string).
gboolean on_floor_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer)
{
    arrivals().push_back(std::chrono::steady_clock::now());
    g_free(jsc_value_to_string(message));
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "1null");
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    return TRUE;
}

Result<Json> js(const framework::Webview& webview, std::string body, std::chrono::seconds timeout = 900s)
{
    return test_support::run_page_script(webview, std::move(body), timeout);
}

struct Series {
    std::size_t calls = 0;
    double median_us = 0;
    double p99_us = 0;
};

constexpr int kWarmUp = 200;

// Runs `call` (an expression giving a promise) kWarmUp + n + 1 times in the page, one after
// another, and gives the median and 99th percentile of the last n round trips.
Result<Series> time_series(const framework::Webview& webview, const std::string& setup, const std::string& call,
                           int n)
{
    framework::call_on_main([n] {
        arrivals().clear();
        arrivals().reserve(static_cast<std::size_t>(kWarmUp + n + 1));
        return true;
    });
    std::string script = setup + "for (let i = 0; i < " + std::to_string(kWarmUp + n + 1) + "; i++) await " + call
        + ";\nreturn null;";
    if (auto ran = js(webview, script); !ran)
        return std::unexpected(ran.error());
    using Times = std::vector<std::chrono::steady_clock::time_point>;
    Times times = framework::call_on_main([] { return std::move(arrivals()); }).value_or(Times {});
    if (times.size() != static_cast<std::size_t>(kWarmUp + n + 1))
        return fail("expected " + std::to_string(kWarmUp + n + 1) + " calls, saw " + std::to_string(times.size()));
    std::vector<double> trips;
    trips.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = kWarmUp + 1; i < times.size(); ++i)
        trips.push_back(std::chrono::duration<double, std::micro>(times[i] - times[i - 1]).count());
    std::sort(trips.begin(), trips.end());
    Series out;
    out.calls = trips.size();
    out.median_us = trips[trips.size() / 2];
    out.p99_us = trips[std::min(trips.size() - 1, trips.size() * 99 / 100)];
    return out;
}

// Keeps `lanes` calls in flight: each lane makes its calls one after another, each awaiting the
// answer of the one before, until kWarmUp + n + 1 calls were made in all. Gives the calls per
// second over the last n + 1 arrivals.
Result<double> calls_per_second(const framework::Webview& webview, const std::string& call, int lanes, int n)
{
    const int total = kWarmUp + n + 1;
    framework::call_on_main([total] {
        arrivals().clear();
        arrivals().reserve(static_cast<std::size_t>(total));
        return true;
    });
    std::string script = "let left = " + std::to_string(total) + ";\nasync function lane() { while (left-- > 0) await "
        + call + "; }\nconst lanes = [];\nfor (let i = 0; i < " + std::to_string(lanes)
        + "; i++) lanes.push(lane());\nawait Promise.all(lanes);\nreturn null;";
    if (auto ran = js(webview, script); !ran)
        return std::unexpected(ran.error());
    using Times = std::vector<std::chrono::steady_clock::time_point>;
    Times times = framework::call_on_main([] { return std::move(arrivals()); }).value_or(Times {});
    if (times.size() != static_cast<std::size_t>(total))
        return fail("expected " + std::to_string(total) + " calls, saw " + std::to_string(times.size()));
    double seconds = std::chrono::duration<double>(times.back() - times[kWarmUp]).count();
    return seconds > 0 ? static_cast<double>(n) / seconds : 0.0;
}

constexpr int kInFlightRounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct InFlight {
    int lanes = 0;
    double floor_per_s = 0;
    double layer_per_s = 0;
};

Json to_json(const Series& s)
{
    return Json { { "calls", s.calls }, { "median_us", s.median_us }, { "p99_us", s.p99_us } };
}

struct CheckCost {
    double admitted_ns = 0; // check of admitted calls, spread over the table
    double refused_ns = 0; // check of refused calls (foreign page), which builds the refusal text
    double with_parse_ns = 0; // parsing the caller's address and checking, as the IPC path does
};

CheckCost access_check_cost(std::size_t iterations)
{
    framework::AccessTables tables = shell::access_tables();
    const std::string platform_text = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16";
    auto platform = framework::Url::parse(platform_text);
    auto foreign = framework::Url::parse("https://evil.test/app/lorvane");
    framework::CallerOrigin admitted { false, &*platform };
    framework::CallerOrigin refused { false, &*foreign };
    const std::string_view commands[] = { "tts_speak", "kovra_window_ctl", "plugin:event|listen",
                                          "plugin:window|inner_size", "kovra_signin_state", "plugin:app|version",
                                          "kito_devtools", "plugin:path|join" };
    auto per_call = [iterations](auto&& body) {
        std::size_t ok = 0;
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < iterations; ++i)
            ok += body(i) ? 1 : 0;
        auto elapsed = std::chrono::steady_clock::now() - start;
        // Using the count keeps the loop from being optimised away.
        if (ok == iterations + 1)
            std::printf("impossible\n");
        return std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(iterations);
    };
    CheckCost cost;
    cost.admitted_ns = per_call([&](std::size_t i) {
        return tables.check(commands[i % std::size(commands)], "main", "main", admitted).has_value();
    });
    cost.refused_ns = per_call([&](std::size_t i) {
        return tables.check(commands[i % std::size(commands)], "main", "main", refused).has_value();
    });
    cost.with_parse_ns = per_call([&](std::size_t i) {
        auto url = framework::Url::parse(platform_text);
        framework::CallerOrigin origin { false, &*url };
        return tables.check(commands[i % std::size(commands)], "main", "main", origin).has_value();
    });
    return cost;
}

void run(App app, std::string address, int calls, int big_calls)
{
    framework::WindowSettings settings;
    settings.label = "main";
    settings.url = address;
    settings.title = "fw bench";
    auto window = app.build_window(settings);
    if (!window) {
        std::fprintf(stderr, "build_window: %s\n", window.error().message.c_str());
        app.request_exit(1);
        return;
    }
    auto webview = window->webview();
    // The floor handler goes on the same webview; the page looks handlers up when it posts, so the
    // document already loading sees it without a reload.
    framework::call_on_main([&] {
        WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(webview.native_webview());
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "benchFloor", nullptr);
        g_signal_connect(ucm, "script-message-with-reply-received::benchFloor", G_CALLBACK(on_floor_message), nullptr);
        return true;
    });
    bool ready = false;
    for (int i = 0; i < 400 && !ready; ++i) {
        auto state = js(webview,
                        "return document.readyState === 'complete' && !!window.webkit.messageHandlers.benchFloor"
                        " && typeof __FW__ === 'object';",
                        5s);
        ready = state && *state == true;
        if (!ready)
            std::this_thread::sleep_for(25ms);
    }
    if (!ready) {
        std::fprintf(stderr, "the page %s did not load\n", address.c_str());
        app.request_exit(1);
        return;
    }

    const std::string big = "const big = 'x'.repeat(1024 * 1024);\n";
    auto floor = time_series(webview, "", "window.webkit.messageHandlers.benchFloor.postMessage('x')", calls);
    auto trivial = time_series(webview, "", "__FW__.invoke('bench_noop', {})", calls);
    auto floor_big = time_series(webview, big, "window.webkit.messageHandlers.benchFloor.postMessage(big)", big_calls);
    auto trivial_big = time_series(webview, big, "__FW__.invoke('bench_noop', { s: big })", big_calls);
    // The machine may be shared: each series runs several rounds, the floor and the layer
    // alternating, and the medians of their rates are compared.
    std::vector<InFlight> in_flight;
    for (int lanes : { 1, 4, 16 }) {
        std::vector<double> floor_rates;
        std::vector<double> layer_rates;
        for (int round = 0; round < kInFlightRounds; ++round) {
            auto floor_rate
                = calls_per_second(webview, "window.webkit.messageHandlers.benchFloor.postMessage('x')", lanes, calls);
            auto layer_rate = calls_per_second(webview, "__FW__.invoke('bench_noop', {})", lanes, calls);
            if (!floor_rate || !layer_rate) {
                std::fprintf(stderr, "in-flight series %d failed: %s\n", lanes,
                             (!floor_rate ? floor_rate.error() : layer_rate.error()).message.c_str());
                app.request_exit(1);
                return;
            }
            floor_rates.push_back(*floor_rate);
            layer_rates.push_back(*layer_rate);
        }
        in_flight.push_back({ lanes, median(floor_rates), median(layer_rates) });
    }
    CheckCost check = access_check_cost(10'000'000);

    bool failed = false;
    for (auto [what, r] : { std::pair { "floor", &floor }, std::pair { "trivial", &trivial },
                            std::pair { "floor 1 MiB", &floor_big }, std::pair { "trivial 1 MiB", &trivial_big } }) {
        if (!*r) {
            std::fprintf(stderr, "series \"%s\" failed: %s\n", what, r->error().message.c_str());
            failed = true;
        }
    }
    if (failed) {
        app.request_exit(1);
        return;
    }
    double ratio = trivial->median_us / floor->median_us;
    double ratio_p99 = trivial->p99_us / floor->p99_us;
    double ratio_big = trivial_big->median_us / floor_big->median_us;
    std::printf("framework IPC benchmark, page %s (WEBKIT_DISABLE_DMABUF_RENDERER=%s)\n", address.c_str(),
                g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") ? g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") : "unset");
    auto line = [](const char* what, const Series& r) {
        std::printf("  %-30s median %9.1f us   p99 %9.1f us   (%zu calls)\n", what, r.median_us, r.p99_us, r.calls);
    };
    line("floor, trivial message", *floor);
    line("layer, trivial command", *trivial);
    line("floor, 1 MiB string", *floor_big);
    line("layer, 1 MiB string argument", *trivial_big);
    std::printf("  trivial round trip / floor: median %.2fx (target <= 1.5x: %s), p99 %.2fx\n", ratio,
                ratio <= 1.5 ? "met" : "MISSED", ratio_p99);
    std::printf("  1 MiB round trip / floor:   median %.2fx (target <= 1.2x: %s)\n", ratio_big,
                ratio_big <= 1.2 ? "met" : "MISSED");
    Json in_flight_report = Json::array();
    for (const auto& f : in_flight) {
        double share = f.layer_per_s / f.floor_per_s;
        std::printf("  %2d in flight: floor %8.0f calls/s, layer %8.0f calls/s: %.2fx (target >= 0.9x: %s)\n", f.lanes,
                    f.floor_per_s, f.layer_per_s, share, share >= 0.9 ? "met" : "MISSED");
        in_flight_report.push_back(
            { { "lanes", f.lanes }, { "floor_per_s", f.floor_per_s }, { "layer_per_s", f.layer_per_s }, { "ratio", share } });
    }
    std::printf("  access check alone: %.1f ns per admitted call (target < 1000 ns: %s), %.1f ns per refused call\n",
                check.admitted_ns, check.admitted_ns < 1000 && check.refused_ns < 1000 ? "met" : "MISSED",
                check.refused_ns);
    std::printf("  address parse + access check: %.1f ns per call\n", check.with_parse_ns);
    Json report = { { "page", address },
                    { "floor", to_json(*floor) },
                    { "trivial", to_json(*trivial) },
                    { "floor_1mib", to_json(*floor_big) },
                    { "trivial_1mib", to_json(*trivial_big) },
                    { "ratio", ratio },
                    { "ratio_p99", ratio_p99 },
                    { "ratio_1mib", ratio_big },
                    { "in_flight", in_flight_report },
                    { "access_check_ns", check.admitted_ns },
                    { "access_check_refused_ns", check.refused_ns },
                    { "parse_and_check_ns", check.with_parse_ns } };
    std::printf("BENCH %s\n", framework::to_compact_json(report).c_str());
    std::fflush(stdout);
    app.request_exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    // bench [calls] [calls-with-1MiB] [page]: the page defaults to the platform origin of the test
    // world; "/index.html" times the same on local content.
    int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    int big_calls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    std::string address = argc > 3 ? argv[3] : "https://www.kovra.example/bench/fw";
    framework::Builder builder;
    framework::modules::register_builtin_modules(builder);
    builder.invoke_handler(handle).setup([calls, big_calls, address](App& app) -> Result<void> {
        std::thread(run, app, address, calls, big_calls).detach();
        return {};
    });
    auto error = std::move(builder).run(make_context(), argc, argv);
    std::fprintf(stderr, "run failed: %s\n", error.message.c_str());
    return 1;
}
