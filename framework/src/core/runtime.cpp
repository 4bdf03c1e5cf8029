// The async runtime's two thread pools.
#include "framework/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace framework::runtime {

namespace {

using Clock = std::chrono::steady_clock;
using Task = std::function<void()>;

constexpr auto blocking_idle_timeout = std::chrono::seconds(10);
constexpr auto shutdown_grace = std::chrono::seconds(2);

void log_failure(const char* what)
{
    std::fprintf(stderr, "runtime: a task failed: %s\n", what);
}

void run_guarded(Task& task)
{
    try {
        task();
    } catch (const std::exception& e) {
        log_failure(e.what());
    } catch (...) {
        log_failure("unknown exception");
    }
}

// One pool of detached threads over a queue. The pool object is never destroyed (see pools()), so
// a thread that outlives shutdown still finds valid state while the process exits. Tasks and the
// tasks' captures are always destroyed with the lock released: their destructors may spawn.
class Pool {
public:
    enum class Growth { Fixed, OnDemand };

    Pool(Growth growth, std::size_t max_threads)
        : m_growth(growth)
        , m_max_threads(max_threads)
    {
    }

    // Queues `task`, or returns false (leaving `task` as it was) after shutdown.
    bool push(Task& task)
    {
        std::unique_lock lock(m_mutex);
        if (m_stopping)
            return false;
        m_queue.push_back(std::move(task));
        grow(lock);
        m_work_ready.notify_one();
        return true;
    }

    std::size_t max_threads() const { return m_max_threads; }

    // Stops accepting work and hands back the queued tasks for the caller to destroy unlocked.
    std::deque<Task> stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_work_ready.notify_all();
        return std::exchange(m_queue, {});
    }

    // Waits until no task runs any more, or `deadline`.
    void wait_idle(Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        m_quiet.wait_until(lock, deadline, [&] { return m_running == 0; });
    }

private:
    void grow(std::unique_lock<std::mutex>&)
    {
        std::size_t wanted = m_growth == Growth::Fixed ? m_max_threads : std::min(m_max_threads, m_threads + m_queue.size() - std::min(m_queue.size(), m_idle));
        while (m_threads < wanted) {
            try {
                std::thread([this] { loop(); }).detach();
            } catch (const std::system_error& e) {
                // No thread now; the queued work waits for a running thread. With none at all
                // the work would wait forever, which the next push or a later thread resolves.
                log_failure(e.what());
                return;
            }
            ++m_threads;
        }
    }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            while (m_queue.empty() && !m_stopping) {
                ++m_idle;
                bool woke = true;
                if (m_growth == Growth::OnDemand)
                    woke = m_work_ready.wait_for(lock, blocking_idle_timeout,
                                                 [&] { return !m_queue.empty() || m_stopping; });
                else
                    m_work_ready.wait(lock);
                --m_idle;
                if (!woke) {
                    --m_threads;
                    return;
                }
            }
            if (m_stopping) {
                --m_threads;
                return;
            }
            Task task = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_running;
            lock.unlock();
            run_guarded(task);
            task = nullptr;
            lock.lock();
            if (--m_running == 0)
                m_quiet.notify_all();
        }
    }

    const Growth m_growth;
    const std::size_t m_max_threads;
    std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::condition_variable m_quiet;
    std::deque<Task> m_queue;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    std::size_t m_running = 0;
    bool m_stopping = false;
};

std::size_t default_worker_count()
{
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores == 0 ? 2 : cores, 2, 4);
}

Pool& workers()
{
    // Deliberately leaked: detached threads may still touch the pool while the process exits.
    static Pool* pool = new Pool(Pool::Growth::Fixed, default_worker_count());
    return *pool;
}

Pool& blocking()
{
    static Pool* pool = new Pool(Pool::Growth::OnDemand, detail::blocking_pool_cap);
    return *pool;
}

} // namespace

void spawn(std::function<void()> task)
{
    if (!task)
        return;
    // A refused task is destroyed here, at the caller, with no lock held.
    (void)workers().push(task);
}

namespace detail {

void spawn_blocking_erased(std::function<void()> work)
{
    if (!work)
        return;
    (void)blocking().push(work);
}

bool try_spawn(std::function<void()>& task)
{
    return task && workers().push(task);
}

std::size_t worker_thread_count()
{
    return workers().max_threads();
}

} // namespace detail

void shutdown()
{
    auto deadline = Clock::now() + shutdown_grace;
    // Blocking jobs first: dropping one answers its waiter, whose continuation may still try the
    // worker pool. Each dropped queue is destroyed here, outside the pools' locks.
    {
        auto dropped = blocking().stop();
    }
    {
        auto dropped = workers().stop();
    }
    blocking().wait_idle(deadline);
    workers().wait_idle(deadline);
}

} // namespace framework::runtime
