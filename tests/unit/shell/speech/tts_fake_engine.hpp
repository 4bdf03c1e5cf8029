#pragma once

// A recording stand-in for `spd-say`, placed in a private folder at the front of PATH, and a call
// harness that hands the dispatcher a call whose answer is captured. Shared by the tts_* tests.

#include "dispatcher.hpp"

#include <framework/invoke.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tts_test {

namespace fs = std::filesystem;

// What one command call answered.
struct Answer {
    int sends = 0;
    bool ok = false;
    framework::Json value;
};

class RecordingSink final : public framework::detail::ReplySink {
public:
    explicit RecordingSink(std::shared_ptr<Answer> answer)
        : m_answer(std::move(answer))
    {
    }
    void send(bool ok, framework::Json value) override
    {
        ++m_answer->sends;
        m_answer->ok = ok;
        m_answer->value = std::move(value);
    }

private:
    std::shared_ptr<Answer> m_answer;
};

// Dispatches a call named `name` with `args`, without window or application, as the framework
// would, and returns what it answered. The Invoke is destroyed before returning, so a call left
// unanswered (a name the dispatcher does not handle) shows up as the resolver's own rejection.
inline Answer call(std::string name, framework::Json args)
{
    auto answer = std::make_shared<Answer>();
    {
        framework::Invoke invoke(std::move(name), std::move(args), "https://www.kovra.example/app/lorvane", nullptr,
                                 framework::Resolver(std::make_shared<RecordingSink>(answer)));
        (void)shell::dispatch_command(invoke);
    }
    return *answer;
}

// The fake engine appends one record per run to a log: each argument followed by U+001F, then
// U+001E. It also notes in a second file when it inherited the descriptor that the test watches.
// TTS_FAKE_HANG makes its cancel hang; TTS_FAKE_REMOVE_ON_CANCEL makes its cancel delete the
// engine, as if it were uninstalled between the probe and the start of the speech.
inline constexpr const char* kFakeEngineScript = R"(#!/bin/sh
{ for a in "$@"; do printf '%s\037' "$a"; done; printf '\036'; } >>"$TTS_FAKE_LOG"
if [ -n "$TTS_FAKE_WATCH_FD" ] && [ -e "/proc/$$/fd/$TTS_FAKE_WATCH_FD" ]; then
  echo "$*" >>"$TTS_FAKE_LOG.leaks"
fi
if [ "$1" = "-C" ]; then
  if [ -n "$TTS_FAKE_HANG" ]; then exec /bin/sleep 60; fi
  if [ -n "$TTS_FAKE_REMOVE_ON_CANCEL" ]; then /bin/rm -f "$0"; fi
fi
exit 0
)";

// A private folder holding `which` (a link to the system's) and, once installed, the fake engine.
// PATH is set to that folder alone, so the system's own `spd-say` is never found.
class FakeEngine {
public:
    FakeEngine()
    {
        std::string tmpl = (fs::temp_directory_path() / "tts-test-XXXXXX").string();
        char* made = mkdtemp(tmpl.data());
        if (!made)
            std::abort();
        m_dir = made;
        fs::create_directory(m_dir / "bin");
        fs::create_symlink(which_program(), m_dir / "bin" / "which");
        m_old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_dir / "bin").c_str(), 1);
        setenv("TTS_FAKE_LOG", log_path().c_str(), 1);
        unsetenv("TTS_FAKE_HANG");
        unsetenv("TTS_FAKE_REMOVE_ON_CANCEL");
        unsetenv("TTS_FAKE_WATCH_FD");
    }
    ~FakeEngine()
    {
        setenv("PATH", m_old_path.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    FakeEngine(const FakeEngine&) = delete;
    FakeEngine& operator=(const FakeEngine&) = delete;

    void install() const
    {
        auto path = m_dir / "bin" / "spd-say";
        std::ofstream(path) << kFakeEngineScript;
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
    fs::path log_path() const { return m_dir / "engine.log"; }
    fs::path leaks_path() const { return m_dir / "engine.log.leaks"; }
    fs::path engine_path() const { return m_dir / "bin" / "spd-say"; }

    // Every run recorded so far, each as its argument list.
    std::vector<std::vector<std::string>> runs() const
    {
        std::ifstream in(log_path(), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::vector<std::string>> out;
        const std::string text = all.str();
        // A run still being written has no end mark yet and is not counted.
        for (std::size_t start = 0, end; (end = text.find('\x1e', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> args;
            std::string arg;
            std::istringstream fields(text.substr(start, end - start));
            while (std::getline(fields, arg, '\x1f'))
                args.push_back(arg);
            out.push_back(std::move(args));
        }
        return out;
    }

    // Waits until at least `count` runs are recorded, or 10 s have passed; returns the runs.
    std::vector<std::vector<std::string>> wait_for_runs(std::size_t count) const
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            auto now_runs = runs();
            if (now_runs.size() >= count || std::chrono::steady_clock::now() > deadline)
                return now_runs;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    static fs::path which_program()
    {
        for (const char* candidate : { "/usr/bin/which", "/bin/which" }) {
            if (fs::exists(candidate))
                return candidate;
        }
        std::abort();
    }

    fs::path m_dir;
    std::string m_old_path;
};

// The children of this process that have exited but were not reaped.
inline std::vector<pid_t> zombie_children()
{
    std::vector<pid_t> zombies;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc)
        return zombies;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0)
            continue;
        std::ifstream stat_file("/proc/" + std::string(entry->d_name) + "/stat");
        std::string stat;
        std::getline(stat_file, stat);
        // Fields after the command name, which is in parentheses and may hold spaces.
        auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == self && state == 'Z')
            zombies.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return zombies;
}

// Polls `done` every 10 ms until it holds or `limit` has passed; returns its last value.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace tts_test
