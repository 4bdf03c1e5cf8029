#pragma once

// Keeping a held device lock fresh. Internal.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace signin::detail {

// A thread that refreshes the modification time of one held lock file every REFRESH_PERIOD
// (stale_lock.hpp) until it is destroyed, so that a holder blocked in one long call (a Secret
// Service that does not answer, an unlock prompt left open) still looks alive to every other
// process. It touches the file through the guard's descriptor, so a file that has replaced ours is
// never refreshed. The descriptor stays owned by the caller and must outlive this object.
class LockKeepalive {
public:
    // Starts the thread. Throws std::system_error when no thread can be started.
    explicit LockKeepalive(int fd);
    // Stops the thread and waits for it; returns at once, whatever part of its period it is in.
    ~LockKeepalive();
    LockKeepalive(const LockKeepalive&) = delete;
    LockKeepalive& operator=(const LockKeepalive&) = delete;

private:
    void run();

    int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace signin::detail
