#pragma once

// One run of the real shell in the test world, on a page of the fake platform that calls the
// shell's commands through the page API and posts what it got to /_report.

#include "wm_state_keeper.hpp"

#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/files.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace windows_update_test {

using Json = nlohmann::json;

inline constexpr std::string_view kPlatform = "https://www.kovra.example";

// The page HTML whose script defines the helpers below and then runs `body`, the statements of
// an async function. Helpers, all async unless noted:
//   call(cmd, args)        -> {ok:true, value} or {ok:false, error}
//   q(query, label)        -> the value of plugin:window|<query> (for `label`, else the caller),
//                             or {error}
//   until(probe, ok, ms)   -> polls probe() until ok(value) or ms pass (5000); the last value
//   report(tag, data)      -> posts {tag, data} to /_report
//   go(name)               -> waits until the test calls ShellRun::go(name)
//   sleep(ms)
// An exception or a rejected promise in the page is reported with the tag "page-error".
std::string page_html(std::string_view body);

class ShellRun {
public:
    // A fresh temporary folder (the shell's TMPDIR is its "tmp"), a reset fake platform, and the
    // window-state keeper on the display.
    ShellRun();
    ~ShellRun();

    test_support::FakePlatform& platform() { return m_platform; }
    // The folder the shell gets as TMPDIR, and its download directory.
    const std::filesystem::path& tmp() const { return m_tmp; }
    std::filesystem::path download_dir() const { return m_tmp / "kovra-update"; }
    // A scratch folder of the test, outside the shell's TMPDIR.
    const std::filesystem::path& scratch() const { return m_scratch; }

    // Serves page_html(body) at `path` on every host.
    void serve(const std::string& path, std::string_view body);
    // Starts the shell on kPlatform + path, with shared sign-in off and TMPDIR = tmp(), plus
    // `env`.
    void start(const std::string& path, const std::map<std::string, std::string>& env = {});
    test_support::ChildProcess& shell() { return *m_shell; }

    // The data of the first report with `tag`, or none after `timeout` (the test then fails with
    // the shell's output). A "page-error" report fails the test at once.
    std::optional<Json> report(std::string_view tag, std::chrono::milliseconds timeout = std::chrono::seconds(40));
    // Every report with `tag` so far.
    std::vector<Json> reports(std::string_view tag);
    // Lets a page waiting in go(name) go on.
    void go(const std::string& name);

    // What the shell wrote, for failure messages.
    std::string output() const;

private:
    test_support::FakePlatform m_platform;
    std::filesystem::path m_root;
    std::filesystem::path m_tmp;
    std::filesystem::path m_scratch;
    std::unique_ptr<WmStateKeeper> m_keeper;
    std::unique_ptr<test_support::ChildProcess> m_shell;
};

// The program's own processes among the children of `pid` (argv of each), by their argv[0].
std::vector<std::pair<pid_t, std::vector<std::string>>> program_children(pid_t pid, const std::string& program);

using test_support::read_text;
using test_support::write_text;

} // namespace windows_update_test
