// The async runtime's pools while they run (shutdown has its own test program: it is one-way).
#include "framework/runtime.hpp"

#include "runtime_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace framework::runtime {
namespace {

using namespace std::chrono_literals;

using testing_support::Gate;

// Counts arrivals; waiters block until `target` arrived or the deadline passed.
class Meeting {
public:
    explicit Meeting(int target)
        : m_target(target)
    {
    }
    bool arrive_and_wait(std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        return m_changed.wait_for(lock, limit, [&] { return m_arrived >= m_target; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    const int m_target;
};

TEST(Runtime, SpawnRunsEveryTaskOffTheCallingThread)
{
    constexpr int tasks = 200;
    std::atomic<int> ran { 0 };
    std::atomic<bool> on_caller { false };
    Gate done;
    auto caller = std::this_thread::get_id();
    for (int i = 0; i < tasks; ++i)
        spawn([&] {
            if (std::this_thread::get_id() == caller)
                on_caller = true;
            if (++ran == tasks)
                done.open();
        });
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(ran.load(), tasks);
    EXPECT_FALSE(on_caller.load());
}

TEST(Runtime, ThrowingTaskIsContained)
{
    Gate after;
    spawn([] { throw std::runtime_error("boom"); });
    spawn([] { throw 42; });
    spawn([&] { after.open(); });
    EXPECT_TRUE(after.wait());
}

TEST(Runtime, SpawnBlockingDeliversTheValueOnAWorker)
{
    Gate done;
    std::thread::id work_thread, then_thread;
    Joined<int> got = std::unexpected(JoinError { "unset" });
    spawn_blocking<int>(
        [&] {
            work_thread = std::this_thread::get_id();
            return 41 + 1;
        },
        [&](Joined<int> r) {
            then_thread = std::this_thread::get_id();
            got = std::move(r);
            done.open();
        });
    ASSERT_TRUE(done.wait());
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 42);
    EXPECT_NE(work_thread, then_thread);
    EXPECT_NE(then_thread, std::this_thread::get_id());
}

TEST(Runtime, SpawnBlockingTurnsAnExceptionIntoAJoinFailure)
{
    Gate done;
    Joined<std::string> got = std::string("unset");
    spawn_blocking<std::string>([]() -> std::string { throw std::runtime_error("vault locked"); },
                                [&](Joined<std::string> r) {
                                    got = std::move(r);
                                    done.open();
                                });
    ASSERT_TRUE(done.wait());
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().what, "vault locked");

    Gate unknown_done;
    Joined<int> unknown = 0;
    spawn_blocking<int>([]() -> int { throw 7; },
                        [&](Joined<int> r) {
                            unknown = std::move(r);
                            unknown_done.open();
                        });
    ASSERT_TRUE(unknown_done.wait());
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().what, "unknown exception");
}

TEST(Runtime, BlockingPoolGrowsBeyondTheWorkersWithoutHoldingThem)
{
    // More simultaneous blocking jobs than worker threads: each waits until all have started,
    // which only succeeds when the blocking pool runs them side by side.
    const int jobs = static_cast<int>(detail::worker_thread_count()) * 2 + 2;
    Meeting all_started(jobs);
    std::atomic<int> met { 0 }, answered { 0 };
    Gate answers_done;
    for (int i = 0; i < jobs; ++i)
        spawn_blocking<bool>([&] { return all_started.arrive_and_wait(); },
                             [&](Joined<bool> r) {
                                 if (r && *r)
                                     ++met;
                                 if (++answered == jobs)
                                     answers_done.open();
                             });
    // While they block, the worker pool still serves ordinary tasks.
    Gate worker_ran;
    spawn([&] { worker_ran.open(); });
    EXPECT_TRUE(worker_ran.wait());
    ASSERT_TRUE(answers_done.wait());
    EXPECT_EQ(met.load(), jobs);
}

TEST(Runtime, EmptyFunctionsAreIgnored)
{
    spawn(std::function<void()>());
    detail::spawn_blocking_erased(std::function<void()>());
    Gate ran;
    spawn([&] { ran.open(); });
    EXPECT_TRUE(ran.wait());
}

} // namespace
} // namespace framework::runtime
