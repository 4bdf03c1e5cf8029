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

// Whether `path` (not followed if it is a link) is the file with this device and inode.
bool is_same_file(const std::filesystem::path& path, dev_t dev, ino_t ino)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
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

DeviceLock::DeviceLock(std::filesystem::path path, int fd, dev_t dev, ino_t ino)
    : m_path(std::move(path))
    , m_held(true)
    , m_fd(fd)
    , m_dev(dev)
    , m_ino(ino)
{
    std::lock_guard guard(registry_mutex());
    registry().push_back(HeldLock { m_fd });
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_held(std::exchange(other.m_held, false))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_dev(other.m_dev)
    , m_ino(other.m_ino)
{
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept
{
    if (this != &other) {
        release_device_lock(*this);
        m_path = std::move(other.m_path);
        m_held = std::exchange(other.m_held, false);
        m_fd = std::exchange(other.m_fd, -1);
        m_dev = other.m_dev;
        m_ino = other.m_ino;
    }
    return *this;
}

DeviceLock::~DeviceLock()
{
    release_device_lock(*this);
}

void DeviceLock::touch() const
{
    if (m_held)
        futimens(m_fd, nullptr);
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::unexpected(LockIo { dir.string() + ": " + error.message() });
    auto dir_fd = detail::open_private_dir(dir, detail::DirMode::Tighten);
    if (!dir_fd)
        return std::unexpected(LockIo { std::move(dir_fd.error()) });

    const std::filesystem::path path = dir / LOCK_FILE;
    const auto start = std::chrono::steady_clock::now();
    const auto waited_enough = [&] { return std::chrono::steady_clock::now() - start >= wait; };

    for (;;) {
        detail::UniqueFd fd(openat(dir_fd->get(), LOCK_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (fd) {
            const std::string pid = std::to_string(getpid()) + "\n";
            [[maybe_unused]] const ssize_t ignored = write(fd.get(), pid.data(), pid.size());
            struct stat st {};
            if (fstat(fd.get(), &st) != 0) {
                const int error = errno;
                unlinkat(dir_fd->get(), LOCK_FILE, 0); // not held: leave nothing behind
                return std::unexpected(LockIo { path.string() + ": " + detail::errno_text(error) });
            }
            return DeviceLock(path, fd.release(), st.st_dev, st.st_ino);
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
            if (waited_enough())
                return std::unexpected(LockTimedOut {});
            continue;
        }
        if (waited_enough())
            return std::unexpected(LockTimedOut {});
        std::this_thread::sleep_for(PAUSE);
    }
}

void release_device_lock(DeviceLock& lock)
{
    if (!lock.m_held)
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
    if (is_same_file(lock.m_path, lock.m_dev, lock.m_ino))
        unlink(lock.m_path.c_str());
    close(lock.m_fd);
    lock.m_fd = -1;
    lock.m_held = false;
}

} // namespace signin
