#pragma once

// Helpers for end-to-end tests of the real shell inside the test world: the panel page that
// reports every load, starting the shell, reading its sign-in log, and the stored record.

#include "../signin_workers/signin_test_world.hpp"

#include <signin/store.hpp>
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell_world {

using namespace std::chrono_literals;

inline constexpr std::string_view kStartAddress = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16";

// A valid stored record, as another shell of the same user would have left it.
inline constexpr std::string_view kUserId = "user-42";
inline constexpr std::string_view kStoredRefresh = "stored-refresh-0123456789abcdef";

// The panel page, on every host and path under /app: reports each load with its address, the
// panel global and the time, before anything else on the page runs.
inline constexpr std::string_view kPanelPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Panel</title><script>
fetch("/_report", {method: "POST", headers: {"content-type": "application/json"},
  body: JSON.stringify({kind: "load", href: location.href, panel: window.__KV_PANEL_URL || null,
                        t: Date.now()})});
</script></head><body><h1>Kovra panel</h1></body></html>
)HTML";

inline void serve_panel(test_support::FakePlatform& platform, const std::vector<std::string>& paths = { "/app/lorvane" })
{
    for (const auto& path : paths)
        platform.serve_page(path, std::string(kPanelPage));
}

using test_support::post_reply;

inline bool is_load(const nlohmann::json& report)
{
    return report.is_object() && report.value("kind", "") == "load";
}

inline std::vector<nlohmann::json> loads(test_support::FakePlatform& platform)
{
    std::vector<nlohmann::json> out;
    for (auto& report : platform.reports())
        if (is_load(report))
            out.push_back(std::move(report));
    return out;
}

// Waits until at least `count` loads were reported; gives the last one then.
inline std::optional<nlohmann::json> wait_for_load(test_support::FakePlatform& platform, std::size_t count,
                                                   std::chrono::milliseconds timeout = 30s)
{
    std::optional<nlohmann::json> last;
    test_support::wait_until(
        [&] {
            auto seen = loads(platform);
            if (seen.size() < count)
                return false;
            last = seen.back();
            return true;
        },
        timeout, 20ms);
    return last;
}

inline std::string header(const test_support::RecordedRequest& request, const std::string& name)
{
    auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string() : found->second;
}

inline std::size_t count_of(std::string_view text, std::string_view needle)
{
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// The real program, started with `args` after its name and `env` added to the test's environment.
class Shell {
public:
    static std::unique_ptr<Shell> start(const std::vector<std::string>& args = {},
                                        const std::map<std::string, std::string>& env = {})
    {
        std::vector<std::string> argv { LORVANE_PROGRAM };
        argv.insert(argv.end(), args.begin(), args.end());
        return std::unique_ptr<Shell>(new Shell(test_support::ChildProcess::spawn(argv, env)));
    }

    test_support::ChildProcess& process() { return *m_process; }
    std::string log() const { return m_process->stderr_text(); }
    std::size_t lines(std::string_view line) const { return count_of(log(), line); }

    // Waits until `line` was logged `count` times in all.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds timeout, std::size_t count = 1)
    {
        return test_support::wait_until([&] { return lines(line) >= count; }, timeout, 10ms);
    }

private:
    explicit Shell(std::unique_ptr<test_support::ChildProcess> process)
        : m_process(std::move(process))
    {
    }
    std::unique_ptr<test_support::ChildProcess> m_process;
};

inline signin::SigninContext context() { return signin::make_signin_context(); }

inline void store_record(std::string_view user_id = kUserId, std::string_view refresh = kStoredRefresh)
{
    signin_world::store_record(user_id, refresh);
}

using signin_world::stored_record;

} // namespace shell_world
