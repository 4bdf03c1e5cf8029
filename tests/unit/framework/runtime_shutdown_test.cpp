// Shutting the runtime down: queued work is dropped with an answer for every waiter, running work
// finishes, nothing deadlocks, and later work is refused. One test: shutdown cannot be undone.
#include "framework/runtime.hpp"

#include "runtime_gate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace framework::runtime {
namespace {

using namespace std::chrono_literals;

using testing_support::Gate;

// Opens its gate when destroyed: shows that a dropped task's captures were released.
struct Sentinel {
    Gate* gate;
    ~Sentinel() { gate->open(); }
};

TEST(RuntimeShutdown, DropsQueuedWorkAnswersWaitersAndRefusesLaterWork)
{
    Gate release;
    std::atomic<int> blockers_started { 0 };
    Gate all_blockers_started;

    // Fill every blocking thread with a job that waits for `release`, and queue one more.
    const int cap = static_cast<int>(detail::blocking_pool_cap);
    std::atomic<int> running_answered { 0 };
    std::atomic<int> running_values { 0 };
    Gate running_done;
    for (int i = 0; i < cap; ++i)
        spawn_blocking<int>(
            [&] {
                if (++blockers_started == cap)
                    all_blockers_started.open();
                release.wait(10000ms);
                return 5;
            },
            [&](Joined<int> r) {
                if (r && *r == 5)
                    ++running_values;
                if (++running_answered == cap)
                    running_done.open();
            });
    ASSERT_TRUE(all_blockers_started.wait());

    Gate pending_answered;
    std::string pending_error;
    bool pending_ran = false;
    spawn_blocking<int>(
        [&] {
            pending_ran = true;
            return 1;
        },
        [&](Joined<int> r) {
            pending_error = r ? "value" : r.error().what;
            pending_answered.open();
        });

    // Fill the worker pool the same way, and queue one more task holding a sentinel.
    const int workers = static_cast<int>(detail::worker_thread_count());
    std::atomic<int> workers_started { 0 };
    Gate all_workers_started;
    for (int i = 0; i < workers; ++i)
        spawn([&] {
            if (++workers_started == workers)
                all_workers_started.open();
            release.wait(10000ms);
        });
    ASSERT_TRUE(all_workers_started.wait());
    Gate queued_task_released;
    std::atomic<bool> queued_task_ran { false };
    spawn([&, s = std::make_shared<Sentinel>(&queued_task_released)] { queued_task_ran = true; });

    std::thread stopper([] { shutdown(); });

    // The queued blocking job is answered with the join failure while the running jobs still block.
    ASSERT_TRUE(pending_answered.wait());
    EXPECT_EQ(pending_error, "task dropped");
    EXPECT_FALSE(pending_ran);
    ASSERT_TRUE(queued_task_released.wait());
    EXPECT_FALSE(queued_task_ran.load());
    EXPECT_FALSE(release.is_open());

    // Running jobs finish and still deliver their values, although the worker pool has stopped.
    release.open();
    ASSERT_TRUE(running_done.wait());
    EXPECT_EQ(running_values.load(), cap);
    stopper.join();

    // After shutdown: a blocking job is answered at once with the join failure, a task is dropped.
    std::string late_error;
    spawn_blocking<int>([] { return 1; }, [&](Joined<int> r) { late_error = r ? "value" : r.error().what; });
    EXPECT_EQ(late_error, "task dropped");

    Gate late_released;
    std::atomic<bool> late_ran { false };
    spawn([&, s = std::make_shared<Sentinel>(&late_released)] { late_ran = true; });
    EXPECT_TRUE(late_released.wait(0ms));
    EXPECT_FALSE(late_ran.load());

    shutdown(); // a second call returns at once
}

} // namespace
} // namespace framework::runtime
