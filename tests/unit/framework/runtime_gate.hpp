#pragma once

// A one-shot rendezvous with a deadline for the runtime tests, so a fault fails a test instead of
// hanging it.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace framework::runtime::testing_support {

class Gate {
public:
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // True once the gate is open; false when `limit` passed first.
    bool wait(std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_open; });
    }
    bool is_open()
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace framework::runtime::testing_support
