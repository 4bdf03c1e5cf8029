#include "signin/store.hpp"

#include "lock_keepalive.hpp"
#include "private_dir.hpp"
#include "stale_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace signin {

namespace {

constexpr const char* LOCK_FILE = "device.lock";
constexpr std::chrono::milliseconds PAUSE { 40 };

// A lock this process holds: the guard's open descriptor of its lock file.
struct HeldLock {
    int fd;
};

// The lock files this process holds, so that the library's blocking calls can keep them fresh.
std::mutex& registry_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<HeldLock>& registry()
{
    static std::vector<HeldLock> locks;
    return locks;
}

// Whether `path` (not followed if it is a link) is the file open as `fd`.
bool is_open_file(const std::filesystem::path& path, int fd)
{
    struct stat open_file {};
    struct stat named {};
    return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == open_file.st_dev
        && named.st_ino == open_file.st_ino;
}

} // namespace

namespace detail {

void touch_held_locks()
{
    std::lock_guard guard(registry_mutex());
    // Touching through the descriptor changes only the file this process created; if another
    // process has already replaced it, the replacement is left alone.
    for (const HeldLock& lock : registry())
        futimens(lock.fd, nullptr);
}

} // namespace detail

DeviceLock::DeviceLock(std::filesystem::path path, int fd)
    : m_path(std::move(path))
    , m_fd(fd)
{
    std::lock_guard guard(registry_mutex());
    registry().push_back(HeldLock { m_fd });
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
{
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept
{
    if (this != &other) {
        release_device_lock(*this);
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DeviceLock::~DeviceLock()
{
    release_device_lock(*this);
}

void DeviceLock::touch() const
{
    if (held())
        futimens(m_fd, nullptr);
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait)
{
    auto dir_fd = detail::make_private_dir(dir);
    if (!dir_fd)
        return std::unexpected(LockIo { std::move(dir_fd.error()) });

    const std::filesystem::path path = dir / LOCK_FILE;
    const auto start = std::chrono::steady_clock::now();
    const auto waited_enough = [&] { return std::chrono::steady_clock::now() - start >= wait; };

    for (;;) {
        cwrap::UniqueFd fd(openat(dir_fd->get(), LOCK_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            const std::string pid = std::to_string(getpid()) + "\n";
            [[maybe_unused]] const ssize_t ignored = write(fd.get(), pid.data(), pid.size());
            return DeviceLock(path, fd.release());
        }
        if (errno != EEXIST)
            return std::unexpected(LockIo { path.string() + ": " + detail::errno_text(errno) });

        struct stat st {};
        bool stale = false;
        if (fstatat(dir_fd->get(), LOCK_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            timespec now {};
            clock_gettime(CLOCK_REALTIME, &now);
            stale = detail::is_stale(st.st_mtim, now);
        }
        if (stale) {
            // Remove only the file that was judged stale: if its holder refreshed it, or another
            // process replaced it meanwhile, it stays.
            struct stat again {};
            if (fstatat(dir_fd->get(), LOCK_FILE, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_dev == st.st_dev
                && again.st_ino == st.st_ino && again.st_mtim.tv_sec == st.st_mtim.tv_sec
                && again.st_mtim.tv_nsec == st.st_mtim.tv_nsec)
                unlinkat(dir_fd->get(), LOCK_FILE, 0);
        }
        if (waited_enough())
            return std::unexpected(LockTimedOut {});
        // Right after a stale file, try again at once.
        if (!stale)
            std::this_thread::sleep_for(PAUSE);
    }
}

void release_device_lock(DeviceLock& lock)
{
    if (!lock.held())
        return;
    {
        std::lock_guard guard(registry_mutex());
        auto& locks = registry();
        const auto it = std::find_if(locks.begin(), locks.end(), [&](const HeldLock& held) { return held.fd == lock.m_fd; });
        if (it != locks.end())
            locks.erase(it);
    }
    // The descriptor is still open here, so a file that replaced ours cannot carry our inode
    // number: the comparison tells our file from another process's.
    if (is_open_file(lock.m_path, lock.m_fd))
        unlink(lock.m_path.c_str());
    close(lock.m_fd);
    lock.m_fd = -1;
}

} // namespace signin
