// Sign-in benchmarks of the real shell, run inside the test world (run.sh):
//  1. a sign-out everywhere (the marker moved by the sign-in library's writer, at a random moment
//     of the watcher's period) to the running shell's log line and to the first script of its
//     wall page; median over the runs (target: at most 1.6 s);
//  2. start-up to the first page's first script with the start-up hand-off (a stored record,
//     refresh, ticket, hand-off redirect) against a start with shared sign-in off; the difference
//     of the medians (target: under 30 ms over the platform's own reply times, which are scripted
//     to 0 ms here).
// Wall-clock times on both sides: the page reports Date.now(), this program compares it with
// signin::now_millis().

#include <signin/store.hpp>
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title><script>
fetch("/_report", {method: "POST", headers: {"content-type": "application/json"},
  body: JSON.stringify({kind: "load", href: location.href, t: Date.now()})});
</script></head><body><h1>Kovra panel</h1></body></html>
)HTML";

const std::string kElsewhere = "[kovra-signin] signed out elsewhere";

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double max_of(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

std::vector<nlohmann::json> loads(test_support::FakePlatform& platform)
{
    std::vector<nlohmann::json> out;
    for (auto& report : platform.reports())
        if (report.is_object() && report.value("kind", "") == "load")
            out.push_back(std::move(report));
    return out;
}

// The time of the `count`-th load, or a negative value when it did not come in time.
double wait_for_load_time(test_support::FakePlatform& platform, std::size_t count, std::chrono::milliseconds timeout)
{
    double t = -1;
    test_support::wait_until(
        [&] {
            auto seen = loads(platform);
            if (seen.size() < count)
                return false;
            t = seen[count - 1].value("t", 0.0);
            return true;
        },
        timeout, 5ms);
    return t;
}

std::size_t count_of(const std::string& text, std::string_view needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

void serve(test_support::FakePlatform& platform)
{
    test_support::Page page;
    page.path = "/app/lorvane";
    page.body = std::string(kPage);
    platform.serve_page(page);
}

test_support::ScriptedReply post_reply(std::string path, nlohmann::json body)
{
    test_support::ScriptedReply reply;
    reply.method = "POST";
    reply.path = std::move(path);
    reply.body = std::move(body);
    return reply;
}

bool store_record()
{
    auto record = signin::make_shared_record("bench-user", "bench-refresh-0123456789abcdef");
    return record && signin::write_shared_record(signin::make_signin_context(), signin::shared_record_json(*record));
}

int bench_signout(const std::string& program, int runs)
{
    test_support::FakePlatform platform;
    platform.reset();
    serve(platform);
    auto shell = test_support::ChildProcess::spawn({ program });
    if (wait_for_load_time(platform, 1, 30s) < 0) {
        std::fprintf(stderr, "signout: the shell did not load its page\n%s", shell->stderr_text().c_str());
        return 1;
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> offset_ms(300, 1800);
    std::vector<double> to_line, to_page;
    for (int run = 1; run <= runs; ++run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms(random)));
        const double start = double(signin::now_millis());
        const auto started = std::chrono::steady_clock::now();
        signin::write_signed_out_at(signin::signin_dir());
        bool logged = test_support::wait_until(
            [&] { return count_of(shell->stderr_text(), kElsewhere) >= std::size_t(run); }, 10s, 2ms);
        const double line_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        const double page_t = wait_for_load_time(platform, std::size_t(run) + 1, 10s);
        if (!logged || page_t < 0) {
            std::fprintf(stderr, "signout: run %d: no reaction\n%s", run, shell->stderr_text().c_str());
            return 1;
        }
        to_line.push_back(line_ms);
        to_page.push_back(page_t - start);
        std::printf("signout run %2d: log line %7.1f ms, wall page %7.1f ms\n", run, line_ms, page_t - start);
    }
    std::printf("signout: median to log line %.1f ms (max %.1f), median to wall page %.1f ms (max %.1f); "
                "target: median <= 1600 ms\n",
                median(to_line), max_of(to_line), median(to_page), max_of(to_page));
    return 0;
}

struct StartTimes {
    double page = -1; // spawn to the first page's first script
    double line = -1; // spawn to the "start:" sign-in line (the end of the start-up sign-in)
};

// One start, in milliseconds; negative times on failure.
StartTimes one_start(const std::string& program, bool shared)
{
    test_support::FakePlatform platform;
    platform.reset();
    serve(platform);
    std::map<std::string, std::string> env;
    if (shared) {
        if (!store_record())
            return {};
        platform.script_reply(post_reply("/api/auth/refresh",
                                         { { "token", "bench-access-0123456789" },
                                           { "refreshToken", "bench-refresh-0123456789abcdef" } }));
        platform.script_reply(post_reply("/api/sso/ticket", { { "ticket", "bench-ticket-0123456789abcdef" } }));
    } else {
        env["KOVRA_SHARED_SIGNIN"] = "0";
    }
    const double start = double(signin::now_millis());
    const auto started = std::chrono::steady_clock::now();
    auto shell = test_support::ChildProcess::spawn({ program }, env);
    StartTimes times;
    if (test_support::wait_until([&] { return shell->stderr_text().find("[kovra-signin] start: ") != std::string::npos; },
                                 30s, 1ms))
        times.line = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    const double t = wait_for_load_time(platform, 1, 30s);
    if (t < 0 || times.line < 0)
        return {};
    if (shared && shell->stderr_text().find("ticket hand-off") == std::string::npos) {
        std::fprintf(stderr, "startup: the hand-off did not happen\n%s", shell->stderr_text().c_str());
        return {};
    }
    times.page = t - start;
    return times;
}

// The platform's own reply time for one request: from the request sent on an open TLS connection
// to the first byte of the reply (libsoup's response start less its request start).
double reply_ms(const std::string& url, const char* post_body)
{
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    SoupSession* session = soup_session_new_with_options("timeout", 10u, nullptr);
    SoupMessage* message = soup_message_new(post_body ? "POST" : "GET", url.c_str());
    double out = -1;
    if (message) {
        soup_message_add_flags(message, static_cast<SoupMessageFlags>(SOUP_MESSAGE_NO_REDIRECT | SOUP_MESSAGE_COLLECT_METRICS));
        if (post_body) {
            GBytes* body = g_bytes_new(post_body, std::strlen(post_body));
            soup_message_set_request_body_from_bytes(message, "application/json", body);
            g_bytes_unref(body);
        }
        if (GBytes* received = soup_session_send_and_read(session, message, nullptr, nullptr)) {
            g_bytes_unref(received);
            if (SoupMessageMetrics* metrics = soup_message_get_metrics(message))
                out = double(soup_message_metrics_get_response_start(metrics)
                             - soup_message_metrics_get_request_start(metrics)) / 1000.0;
        }
        g_object_unref(message);
    }
    soup_session_abort(session);
    g_object_unref(session);
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return out;
}

// The sum of the platform's reply times for the three exchanges the hand-off adds: refresh,
// ticket, and the hand-off address's redirect. Median of five measurements each.
double platform_reply_ms()
{
    test_support::FakePlatform platform;
    platform.reset();
    platform.script_reply(post_reply("/api/auth/refresh",
                                     { { "token", "bench-access-0123456789" },
                                       { "refreshToken", "bench-refresh-0123456789abcdef" } }));
    platform.script_reply(post_reply("/api/sso/ticket", { { "ticket", "bench-ticket-0123456789abcdef" } }));
    const std::string base = "https://www.kovra.example";
    double total = 0;
    for (auto [path, body] : { std::pair<std::string, const char*> { "/api/auth/refresh", "{\"refreshToken\":\"x\"}" },
                               { "/api/sso/ticket", "{\"panel\":\"kito-desktop\"}" },
                               { "/api/sso/session?ticket=bench-ticket-0123456789abcdef&next=%2Fapp%2Florvane", nullptr } }) {
        std::vector<double> times;
        for (int i = 0; i < 5; ++i)
            times.push_back(reply_ms(base + path, body));
        std::printf("platform reply time of %s: %.1f ms\n", path.substr(0, path.find('?')).c_str(), median(times));
        total += median(times);
    }
    return total;
}

int bench_startup(const std::string& program, int runs)
{
    std::vector<double> on, off, on_line, off_line;
    // One start of each first, to warm the caches of both paths alike.
    if (one_start(program, true).page < 0 || one_start(program, false).page < 0) {
        std::fprintf(stderr, "startup: warm-up failed\n");
        return 1;
    }
    for (int run = 1; run <= runs; ++run) {
        const StartTimes a = one_start(program, true);
        const StartTimes b = one_start(program, false);
        if (a.page < 0 || b.page < 0) {
            std::fprintf(stderr, "startup: run %d failed\n", run);
            return 1;
        }
        on.push_back(a.page);
        off.push_back(b.page);
        on_line.push_back(a.line);
        off_line.push_back(b.line);
        std::printf("startup run %2d: hand-off %7.1f ms (sign-in line at %6.1f), shared sign-in off %7.1f ms "
                    "(line at %6.1f)\n", run, a.page, a.line, b.page, b.line);
    }
    const double added = median(on) - median(off);
    const double platform = platform_reply_ms();
    std::printf("startup: median to the page with hand-off %.1f ms, off %.1f ms, added %.1f ms, of which the "
                "start-up sign-in step %.1f ms; the platform's reply times %.1f ms; added over them %.1f ms "
                "(target: < 30 ms)\n",
                median(on), median(off), added, median(on_line) - median(off_line), platform, added - platform);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: signin_bench PROGRAM [SIGNOUT_RUNS] [STARTUP_RUNS]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int signout_runs = argc > 2 ? std::atoi(argv[2]) : 20;
    const int startup_runs = argc > 3 ? std::atoi(argv[3]) : 10;
    if (int rc = bench_signout(program, signout_runs); rc != 0)
        return rc;
    return bench_startup(program, startup_runs);
}
