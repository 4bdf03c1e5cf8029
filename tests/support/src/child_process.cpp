#include "test_support/child_process.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support/wait.hpp"

extern char** environ;

namespace test_support {

// The captured output and the thread that reads it. Shared with the thread, which may outlive
// nothing: the ChildProcess destructor joins it.
struct ChildProcess::Output {
    mutable std::mutex mutex;
    std::condition_variable finished_changed;
    std::string out;
    std::string err;
    bool finished = false;
    int stop_fds[2] = {-1, -1};
    std::thread reader;

    void read_all(int out_fd, int err_fd);
    void stop();
};

void ChildProcess::Output::read_all(int out_fd, int err_fd)
{
    int fds[2] = {out_fd, err_fd};
    std::string* sinks[2] = {&out, &err};
    bool stopping = false;
    char buffer[16384];
    while (fds[0] >= 0 || fds[1] >= 0) {
        pollfd polled[3] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {stop_fds[0], POLLIN, 0}};
        // Once asked to stop, only what is already in the pipes is read.
        const int ready = poll(polled, stopping ? 2 : 3, stopping ? 0 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        if (!stopping && polled[2].revents)
            stopping = true;
        for (int i = 0; i < 2; ++i) {
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex);
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    std::lock_guard lock(mutex);
    finished = true;
    finished_changed.notify_all();
}

void ChildProcess::Output::stop()
{
    if (!reader.joinable())
        return;
    {
        // A daemon the child started may hold the pipes open for ever; give the pipes a moment
        // to reach their end, then take what is there and stop.
        std::unique_lock lock(mutex);
        finished_changed.wait_for(lock, std::chrono::milliseconds(200), [this] { return finished; });
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stop_fds[1], &byte, 1);
    reader.join();
    ::close(stop_fds[0]);
    ::close(stop_fds[1]);
}

namespace {

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnResources()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnResources()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

void close_pair(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            ::close(fds[i]);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& extra_env)
{
    if (argv.empty())
        throw std::runtime_error("ChildProcess::spawn: no program given");

    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('='));
        if (!extra_env.contains(std::string(name)))
            env_strings.emplace_back(text);
    }
    for (const auto& [name, value] : extra_env)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> env_pointers;
    for (auto& s : env_strings)
        env_pointers.push_back(s.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args(argv);
    std::vector<char*> arg_pointers;
    for (auto& s : args)
        arg_pointers.push_back(s.data());
    arg_pointers.push_back(nullptr);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        close_pair(out_pipe);
        close_pair(err_pipe);
        throw std::runtime_error(std::string("ChildProcess::spawn: pipe: ") + std::strerror(error));
    }

    SpawnResources spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, err_pipe[1], 2);
    // Its own process group, so that the destructor can end the child and whatever it started;
    // default signal handling and an empty mask whatever the test process changed.
    sigset_t all_signals;
    sigset_t no_signals;
    sigfillset(&all_signals);
    sigemptyset(&no_signals);
    posix_spawnattr_setflags(&spawn.attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all_signals);
    posix_spawnattr_setsigmask(&spawn.attributes, &no_signals);

    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0].c_str(), &spawn.actions, &spawn.attributes,
                                   arg_pointers.data(), env_pointers.data());
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (error != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("ChildProcess::spawn: cannot start " + args[0] + ": " + std::strerror(error));
    }
    return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out_pipe[0], err_pipe[0]));
}

ChildProcess::ChildProcess(pid_t pid, int out_fd, int err_fd)
    : m_pid(pid), m_output(std::make_shared<Output>())
{
    if (::pipe2(m_output->stop_fds, O_CLOEXEC) != 0)
        throw std::runtime_error("ChildProcess: pipe failed");
    m_output->reader = std::thread([output = m_output, out_fd, err_fd] { output->read_all(out_fd, err_fd); });
}

ChildProcess::~ChildProcess()
{
    if (!m_status) {
        ::kill(-m_pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!reap(WNOHANG) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!m_status) {
            ::kill(-m_pid, SIGKILL);
            reap(0);
        }
    }
    // Whatever else is left in the group (grandchildren that did not leave it) goes too.
    ::kill(-m_pid, SIGKILL);
    m_output->stop();
}

bool ChildProcess::reap(int flags)
{
    if (m_status)
        return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, flags);
    } while (done < 0 && errno == EINTR);
    if (done != m_pid)
        return false;
    m_status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (!wait_until([this] { return reap(WNOHANG); }, timeout, std::chrono::milliseconds(5)))
        return std::nullopt;
    m_output->stop();
    return m_status;
}

bool ChildProcess::running()
{
    return !reap(WNOHANG);
}

void ChildProcess::kill_group(int signal)
{
    if (!m_status)
        ::kill(-m_pid, signal);
}

std::string ChildProcess::stdout_text() const
{
    std::lock_guard lock(m_output->mutex);
    return m_output->out;
}

std::string ChildProcess::stderr_text() const
{
    std::lock_guard lock(m_output->mutex);
    return m_output->err;
}

std::map<std::string, std::string> english_env(const std::map<std::string, std::string>& overrides)
{
    std::map<std::string, std::string> env {
        { "LANGUAGE", "" }, { "LC_ALL", "" }, { "LC_MESSAGES", "" }, { "LANG", "en_US.UTF-8" }
    };
    for (const auto& [name, value] : overrides)
        env[name] = value;
    return env;
}

}  // namespace test_support
