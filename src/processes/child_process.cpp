#include "processes/child_process.hpp"

#include <cwrap/unique_fd.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace shell {

namespace {

// The descriptor a program started through its descriptor has in the child.
constexpr int kProgramFd = STDERR_FILENO + 1;

// Starts `argv`; with `program_fd` (not -1) the program is that open file rather than argv[0].
std::expected<pid_t, std::string> start(const std::vector<std::string>& argv, ChildStream out, ChildStream err,
                                        int program_fd = -1)
{
    if (argv.empty())
        return std::unexpected("No such file or directory");
    // dup2 onto itself would keep the close-on-exec flag; a copy elsewhere avoids that case.
    int program_copy = -1;
    if (program_fd == kProgramFd) {
        program_copy = fcntl(program_fd, F_DUPFD_CLOEXEC, kProgramFd + 1);
        if (program_copy < 0)
            return std::unexpected(std::string(std::strerror(errno)));
        program_fd = program_copy;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out == ChildStream::Discard)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (err == ChildStream::Discard)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The program stays open in the child, so that the interpreter of a script can read it
    // through the name the kernel hands it (/proc/self/fd/3).
    if (program_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, program_fd, kProgramFd);
    // Whatever a library opened without close-on-exec stays ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, program_fd >= 0 ? kProgramFd + 1 : STDERR_FILENO + 1);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    const std::string program_path = "/proc/self/fd/" + std::to_string(kProgramFd);
    int rc = program_fd >= 0 ? posix_spawn(&pid, program_path.c_str(), &actions, &attr, args.data(), environ)
                             : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (program_copy >= 0)
        close(program_copy);
    if (rc != 0)
        return std::unexpected(std::string(std::strerror(rc)));
    return pid;
}

int exit_status(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv, ChildStream out,
                                                 ChildStream err)
{
    return spawn_detached_file(-1, argv, out, err);
}

std::expected<pid_t, std::string> spawn_detached_file(int program_fd, const std::vector<std::string>& argv,
                                                      ChildStream out, ChildStream err)
{
    auto pid = start(argv, out, err, program_fd);
    if (pid) {
        std::thread([p = *pid] {
            int status = 0;
            while (waitpid(p, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
    }
    return pid;
}

std::expected<int, std::string> run_and_wait(const std::vector<std::string>& argv, ChildStream out,
                                             ChildStream err, std::chrono::milliseconds limit)
{
    auto pid = start(argv, out, err);
    if (!pid)
        return std::unexpected(pid.error());

    int status = 0;
    // A wait that fails (ECHILD: someone else reaped the child, or SIGCHLD is ignored) says
    // nothing about how the program ended, so it is a failure, never status 0.
    int wait_error = 0;
    auto deadline = std::chrono::steady_clock::now() + limit;
    cwrap::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
    for (;;) {
        pid_t done = waitpid(*pid, &status, WNOHANG);
        if (done == *pid)
            break;
        if (done < 0 && errno != EINTR) {
            wait_error = errno;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(*pid, SIGKILL);
            while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) { }
            status = -1;
            break;
        }
        if (pidfd) {
            pollfd p { pidfd.get(), POLLIN, 0 };
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            // Without pidfds (old kernels) poll the child gently.
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (wait_error != 0)
        return std::unexpected(std::string(std::strerror(wait_error)));
    return status == -1 ? -1 : exit_status(status);
}

} // namespace shell
