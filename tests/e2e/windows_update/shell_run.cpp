/*
 * Drives one shell process against a fake platform and lets a test and its page steer each other.
 * page_html wraps a test's statements in a document with shared helpers; serve() registers it, and
 * start() launches the shell on it, so the start page has to be served first. From then on data
 * flows from page to test as tagged JSON posts, which report() waits for and reports() collects.
 * Control flows back through go(), which scripts the reply that a page is polling for. Apart from
 * that, program_children reads /proc to find processes that the shell started.
 */
#include "shell_run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace windows_update_test {

namespace {

// call() turns a rejection into a value, so a refused command becomes data that the test can
// compare instead of ending the page's script. until() also returns its last value when the time
// runs out; a state that was never reached therefore shows up as a wrong value in the report.
constexpr std::string_view kPrelude = R"JS(
"use strict";
const K = window.__KOVRA__;
async function call(cmd, args) {
  try {
    return { ok: true, value: await K.invoke(cmd, args === undefined ? {} : args) };
  } catch (error) {
    return { ok: false, error: error };
  }
}
async function q(query, label) {
  const r = await call("plugin:window|" + query, label === undefined ? {} : { label: label });
  return r.ok ? r.value : { error: r.error };
}
function sleep(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
async function until(probe, ok, ms) {
  const end = Date.now() + (ms === undefined ? 5000 : ms);
  for (;;) {
    const value = await probe();
    if (ok(value) || Date.now() > end) return value;
    await sleep(40);
  }
}
function report(tag, data) {
  return fetch("/_report", {
    method: "POST", headers: { "content-type": "application/json" },
    body: JSON.stringify({ tag: tag, data: data === undefined ? null : data }),
  });
}
async function go(name) {
  for (;;) {
    const r = await fetch("/api/_go/" + name, { cache: "no-store" });
    if (r.status === 200) return;
    await sleep(40);
  }
}
window.addEventListener("error", function (e) { report("page-error", String(e.message)); });
window.addEventListener("unhandledrejection", function (e) { report("page-error", String(e.reason)); });
)JS";

} // namespace

std::string page_html(std::string_view body)
{
    // The body runs inside an async function so that it can use await at its top level. The line
    // break before the closing brace keeps a trailing // comment in the body from swallowing it.
    std::string html = "<!doctype html><html><head><meta charset=\"utf-8\"><title>case</title></head><body><script>";
    html += kPrelude;
    html += "(async function () {\n";
    html += body;
    html += "\n})().catch(function (e) { report(\"page-error\", String((e && e.stack) || e)); });\n";
    html += "</script></body></html>";
    return html;
}

ShellRun::ShellRun()
{
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // holds the real path afterwards.
    char pattern[] = "/tmp/winupd-e2e-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    m_tmp = m_root / "tmp";
    m_scratch = m_root / "scratch";
    std::filesystem::create_directories(m_tmp);
    std::filesystem::create_directories(m_scratch);
    m_platform.reset();
    m_keeper = std::make_unique<WmStateKeeper>();
}

ShellRun::~ShellRun()
{
    // The output has to be printed before the process object is destroyed below. m_shell is null
    // when the test never reached start().
    if (m_shell && testing::Test::HasFailure()) {
        std::cerr << "---- shell stdout\n" << m_shell->stdout_text() << "---- shell stderr\n"
                  << m_shell->stderr_text() << "----\n";
    }
    // The shell goes before the keeper and the folder it works in. The error_code overload keeps a
    // failed removal from throwing out of the destructor.
    m_shell.reset();
    m_keeper.reset();
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void ShellRun::serve(const std::string& path, std::string_view body)
{
    m_platform.serve_page(path, page_html(body));
}

void ShellRun::start(const std::string& path, const std::map<std::string, std::string>& env)
{
    // emplace does not replace an existing key, so a caller's entry in env wins over these
    // defaults.
    std::map<std::string, std::string> all = env;
    all.emplace("KOVRA_SHARED_SIGNIN", "0");
    all.emplace("TMPDIR", m_tmp.string());
    m_shell = test_support::ChildProcess::spawn({ KOVRA_LORVANE, std::string(kPlatform) + path }, all);
}

std::optional<Json> ShellRun::report(std::string_view tag, std::chrono::milliseconds timeout)
{
    // A page-error satisfies the wait whatever tag was asked for, so a broken page fails the test
    // early instead of using up the whole timeout.
    auto found = m_platform.wait_for_report(
        [&](const Json& r) {
            return r.is_object() && r.contains("tag") && (r["tag"] == tag || r["tag"] == "page-error");
        },
        timeout);
    if (!found) {
        ADD_FAILURE() << "no report \"" << tag << "\" within " << timeout.count() << " ms\n" << output();
        return std::nullopt;
    }
    if ((*found)["tag"] == "page-error") {
        ADD_FAILURE() << "the page failed: " << (*found)["data"].dump() << "\n" << output();
        return std::nullopt;
    }
    return (*found)["data"];
}

std::vector<Json> ShellRun::reports(std::string_view tag)
{
    // Unlike report(), this neither waits nor fails: with no match yet the result is empty, and
    // page errors are passed over.
    std::vector<Json> out;
    for (const auto& r : m_platform.reports())
        if (r.is_object() && r.contains("tag") && r["tag"] == tag)
            out.push_back(r["data"]);
    return out;
}

void ShellRun::go(const std::string& name)
{
    // The page's go() leaves its polling loop on status 200, so the name has to be the same on
    // both sides.
    test_support::ScriptedReply reply;
    reply.method = "GET";
    reply.path = "/api/_go/" + name;
    reply.status = 200;
    reply.body = "go";
    m_platform.script_reply(reply);
}

std::string ShellRun::output() const
{
    if (!m_shell)
        return "(shell not started)";
    return "shell stderr:\n" + m_shell->stderr_text();
}

std::vector<std::pair<pid_t, std::vector<std::string>>> program_children(pid_t pid, const std::string& program)
{
    std::vector<std::pair<pid_t, std::vector<std::string>>> out;
    std::error_code ec;
    // Both sides are canonicalized, so a symbolic link or a ".." in either path does not hide a
    // match.
    const auto canonical_program = std::filesystem::weakly_canonical(program, ec);
    // The kernel lists children under the thread that created them, so every task of the process
    // is read, not just the main one.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream children(read_text(task.path() / "children").value_or(""));
        pid_t child = 0;
        while (children >> child) {
            // Arguments in cmdline end with a NUL: "a\0b\0" gives "a" from 0 to 1, then "b" from 2
            // to 3, and start 4 ends the loop. A child that has gone or is a zombie yields no
            // text, hence an empty argv, and is skipped.
            auto cmdline = read_text("/proc/" + std::to_string(child) + "/cmdline").value_or("");
            std::vector<std::string> argv;
            std::string::size_type start = 0;
            while (start < cmdline.size()) {
                auto end = cmdline.find('\0', start);
                if (end == std::string::npos)
                    end = cmdline.size();
                argv.push_back(cmdline.substr(start, end - start));
                start = end + 1;
            }
            if (!argv.empty() && std::filesystem::weakly_canonical(argv[0], ec) == canonical_program)
                out.emplace_back(child, std::move(argv));
        }
    }
    return out;
}

} // namespace windows_update_test
