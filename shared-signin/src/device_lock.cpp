#include "signin/store.hpp"

#include "lock_keepalive.hpp"
#include "private_dir.hpp"
#include "stale_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace signin {

namespace {

constexpr const char* LOCK_FILE = "device.lock";
constexpr std::chrono::milliseconds PAUSE { 40 };

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the entry "device.lock" in `dir_fd` (not followed if it is a link) is the file open as
// `fd`. While `fd` is open no newer file can carry its inode number.
bool names_open_file(int dir_fd, int fd)
{
    struct stat open_file {};
    struct stat named {};
    return fstat(fd, &open_file) == 0 && fstatat(dir_fd, LOCK_FILE, &named, AT_SYMLINK_NOFOLLOW) == 0
        && same_file(open_file, named);
}

bool stale_now(const struct stat& st)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return detail::is_stale(st.st_mtim, now);
}

// The sign-in directory's flock, held by our processes while they take a stale lock file over or
// remove their own: whoever holds it re-examines, removes and creates "device.lock" as one step.
// A peer that knows nothing of it still meets only exclusive creations, which it respects.
class DirFlock {
public:
    enum class Wait {
        No,      // one attempt
        Briefly, // up to about 200 ms: a holder that was stopped half-way must not hang a release
    };
    DirFlock(int dir_fd, Wait wait)
        : m_fd(dir_fd)
    {
        const int attempts = wait == Wait::No ? 1 : 200;
        for (int i = 0; i < attempts && !m_held; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            int rc;
            while ((rc = flock(m_fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) { }
            m_held = rc == 0;
        }
    }
    ~DirFlock()
    {
        if (m_held)
            flock(m_fd, LOCK_UN);
    }
    DirFlock(const DirFlock&) = delete;
    DirFlock& operator=(const DirFlock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// Removes "device.lock" if it is still our file `fd`. Under the directory's flock no other of our
// processes can take the file over between the check and the removal; the open descriptor tells
// our file from a newer one. The flock is waited for only briefly, so a holder of it that was
// stopped cannot hang a release.
void remove_own_lock_file(int dir_fd, int fd)
{
    DirFlock flock(dir_fd, DirFlock::Wait::Briefly);
    if (names_open_file(dir_fd, fd))
        unlinkat(dir_fd, LOCK_FILE, 0);
}

enum class Created { Yes, Exists, Failed };

// Creates "device.lock" exclusively, never through a link, and writes the process id into it.
Created create_lock_file(int dir_fd, cwrap::UniqueFd& out)
{
    cwrap::UniqueFd fd(openat(dir_fd, LOCK_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd)
        return errno == EEXIST ? Created::Exists : Created::Failed;
    const std::string pid = std::to_string(getpid()) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(fd.get(), pid.data(), pid.size());
    out = std::move(fd);
    return Created::Yes;
}

enum class Takeover {
    Taken,   // the new lock file is ours
    Exists,  // a peer created the file right after the removal
    Failed,  // the new file could not be created (`error` tells why)
    Skipped, // the file is no longer the one judged stale, or cannot be removed
    Busy,    // another of our processes holds the flock
};

// Takes over the stale file that `seen` describes, under the directory's flock: only when the
// entry is still that file and still stale is it removed, and the new lock file is created before
// the flock is released, so no other of our processes can slip in between. A peer that creates
// the file right after the removal wins, and this call reports Exists.
Takeover take_over(int dir_fd, const struct stat& seen, cwrap::UniqueFd& out, int& error)
{
    DirFlock flock(dir_fd, DirFlock::Wait::No);
    if (!flock.held())
        return Takeover::Busy; // another of our processes is at it; its file will be fresh
    struct stat again {};
    if (fstatat(dir_fd, LOCK_FILE, &again, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(again, seen) || !stale_now(again))
        return Takeover::Skipped;
    if (unlinkat(dir_fd, LOCK_FILE, 0) != 0)
        return Takeover::Skipped;
    switch (create_lock_file(dir_fd, out)) {
    case Created::Yes:
        return Takeover::Taken;
    case Created::Exists:
        return Takeover::Exists;
    case Created::Failed:
        break;
    }
    error = errno;
    return Takeover::Failed;
}

} // namespace

namespace detail {

LockKeepalive::LockKeepalive(int fd)
    : m_fd(fd)
    , m_thread([this] { run(); })
{
}

LockKeepalive::~LockKeepalive()
{
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void LockKeepalive::run()
{
    std::unique_lock guard(m_mutex);
    while (!m_wake.wait_for(guard, REFRESH_PERIOD, [this] { return m_stop; }))
        futimens(m_fd, nullptr);
}

} // namespace detail

DeviceLock::DeviceLock(std::filesystem::path path, cwrap::UniqueFd dir_fd, cwrap::UniqueFd fd,
                       std::unique_ptr<detail::LockKeepalive> keepalive)
    : m_path(std::move(path))
    , m_dir_fd(std::move(dir_fd))
    , m_fd(std::move(fd))
    , m_keepalive(std::move(keepalive))
{
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept = default;

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept
{
    if (this != &other) {
        release_device_lock(*this);
        m_path = std::move(other.m_path);
        m_dir_fd = std::move(other.m_dir_fd);
        m_fd = std::move(other.m_fd);
        m_keepalive = std::move(other.m_keepalive);
    }
    return *this;
}

DeviceLock::~DeviceLock()
{
    release_device_lock(*this);
}

std::expected<DeviceLock, LockError> acquire_device_lock(const std::filesystem::path& dir, std::chrono::milliseconds wait)
{
    auto dir_fd = detail::make_private_dir(dir);
    if (!dir_fd)
        return std::unexpected(LockIo { std::move(dir_fd.error()) });

    const std::filesystem::path path = dir / LOCK_FILE;
    const auto start = std::chrono::steady_clock::now();
    const auto waited_enough = [&] { return std::chrono::steady_clock::now() - start >= wait; };
    const auto failure = [&](int error) { return std::unexpected(LockIo { path.string() + ": " + detail::errno_text(error) }); };

    cwrap::UniqueFd fd;
    for (;;) {
        const Created created = create_lock_file(dir_fd->get(), fd);
        if (created == Created::Yes)
            break;
        if (created == Created::Failed)
            return failure(errno);

        struct stat st {};
        const bool stale = fstatat(dir_fd->get(), LOCK_FILE, &st, AT_SYMLINK_NOFOLLOW) == 0 && stale_now(st);
        if (stale) {
            int error = 0;
            const Takeover taken = take_over(dir_fd->get(), st, fd, error);
            if (taken == Takeover::Taken)
                break;
            if (taken == Takeover::Failed)
                return failure(error);
            if (taken == Takeover::Busy)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (waited_enough())
            return std::unexpected(LockTimedOut {});
        // Right after a stale file, try again at once.
        if (!stale)
            std::this_thread::sleep_for(PAUSE);
    }

    std::unique_ptr<detail::LockKeepalive> keepalive;
    try {
        keepalive = std::make_unique<detail::LockKeepalive>(fd.get());
    } catch (const std::system_error& error) {
        // A lock nobody keeps fresh would be taken over after 20 s, in the middle of the work.
        remove_own_lock_file(dir_fd->get(), fd.get());
        return std::unexpected(LockIo { path.string() + ": cannot keep the lock fresh: " + error.what() });
    }
    return DeviceLock(path, std::move(*dir_fd), std::move(fd), std::move(keepalive));
}

void release_device_lock(DeviceLock& lock)
{
    if (!lock.held())
        return;
    // The file stops being refreshed first, so nothing touches it once it is gone.
    lock.m_keepalive.reset();
    remove_own_lock_file(lock.m_dir_fd.get(), lock.m_fd.get());
    lock.m_fd.reset();
    lock.m_dir_fd.reset();
}

} // namespace signin
