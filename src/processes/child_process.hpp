#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace shell {

// What a child's standard output or error is connected to. Standard input is always inherited.
enum class ChildStream { Inherit, Discard };

// Starts `argv` (argv[0] looked up on PATH when it holds no '/') without waiting for it. The child
// inherits no descriptor of ours beyond the three standard ones, and a detached reaper collects its
// exit status, so it never lingers as a zombie. Returns the error's display text when the program
// could not be started (for example "No such file or directory", "Permission denied"). Any thread.
std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv, ChildStream out,
                                                 ChildStream err);

// As spawn_detached, but the program is the file open as `program_fd` (read access suffices; its
// execute permission counts), not whatever argv[0] names, which is only what the program sees as
// its name. It is executed through /proc/self/fd, and the child keeps it open as descriptor 3, so
// that a script's interpreter can read it. With `program_fd` -1 this is spawn_detached. Any
// thread.
std::expected<pid_t, std::string> spawn_detached_file(int program_fd, const std::vector<std::string>& argv,
                                                      ChildStream out, ChildStream err);

// Runs `argv` and waits for it at most `limit`; a child still running then is killed and reaped.
// Gives its exit status (-1 when it was killed or died of a signal), or the error's display text
// when it could not be started or its end could not be waited for (for example "No child
// processes" when SIGCHLD is ignored). Any thread; blocks the caller for at most about `limit`.
std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv, ChildStream out,
                                             ChildStream err, std::chrono::milliseconds limit);

} // namespace shell
