#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test_support {

// A program started by a test, in its own process group, with standard input from /dev/null and
// standard output and error captured into strings by a reader thread (so a chatty child never
// blocks on a full pipe). The destructor ends the whole group (SIGTERM, then SIGKILL after 2 s)
// and reaps the child, so a failing test leaves no process and no zombie behind.
// Not copyable; one thread uses an object at a time.
class ChildProcess {
public:
    // Starts argv[0] (looked up in PATH when it has no "/") with argv, and the test's environment
    // with `extra_env` added or replacing same-named variables. Throws std::runtime_error when the
    // program cannot be started, with the reason in its text.
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv,
                                               const std::map<std::string, std::string>& extra_env = {});

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The child's process id (also its process group id).
    pid_t pid() const { return m_pid; }

    // Waits until the child exits or `timeout` passes. Returns its exit status, 128 + the signal
    // number when a signal ended it, or nothing when it still runs at the deadline. Runs the
    // default main context while waiting (see wait_until). Once the child has been reaped, further
    // calls return the same status at once.
    std::optional<int> wait(std::chrono::milliseconds timeout);

    // True while the child has not exited (reaps it when it has).
    bool running();

    // Sends `signal` to the child's whole process group. Does nothing once the child was reaped.
    void kill_group(int signal);

    // What the child wrote so far. Complete once wait() has returned a status. Any thread.
    std::string stdout_text() const;
    std::string stderr_text() const;

private:
    struct Output;
    ChildProcess(pid_t pid, int out_fd, int err_fd);
    bool reap(int flags);

    pid_t m_pid;
    std::optional<int> m_status;
    std::shared_ptr<Output> m_output;
};

// The environment for a program whose messages a test reads: English (LANG=en_US.UTF-8) with
// LANGUAGE, LC_ALL and LC_MESSAGES emptied, so no locale of the caller leaks in (an empty value
// counts as unset), then `overrides` added or replacing.
std::map<std::string, std::string> english_env(const std::map<std::string, std::string>& overrides = {});

}  // namespace test_support
