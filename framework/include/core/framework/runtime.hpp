#pragma once

#include "framework/result.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace framework {

// The async runtime: a worker pool for command bodies (created on first use, a few threads) and a
// blocking pool for long blocking work (Secret Service, HTTP, files) that grows on demand up to a
// cap and lets idle threads go. Neither pool touches GTK; work reaches the main loop only through
// post_to_main/call_on_main and the window and webview handles.
namespace runtime {

// Starts `task` on the worker pool, detached. Any thread. An exception escaping the task is
// caught and logged; it never ends the process. After shutdown the task is dropped unrun (its
// captures are destroyed, so a captured Resolver rejects its call).
void spawn(std::function<void()> task);

// The outcome of a blocking task as the waiting side sees it: the value, or a join failure
// (the work threw, or the pool dropped it while shutting down).
struct JoinError {
    std::string what;
};
template <class T>
using Joined = std::expected<T, JoinError>;

namespace detail {
// Queues `work` on the blocking pool; after shutdown `work` is destroyed unrun. Any thread.
void spawn_blocking_erased(std::function<void()> work);
// Queues `task` on the worker pool and returns true, or returns false and leaves `task` untouched
// when the pool no longer accepts work. Any thread.
bool try_spawn(std::function<void()>& task);
// The most threads the blocking pool runs at once; further jobs wait in its queue.
inline constexpr std::size_t blocking_pool_cap = 64;
// How many threads the worker pool runs (fixed once the pool exists).
std::size_t worker_thread_count();
} // namespace detail

// Runs `work` on the blocking pool and then `then(result)` on the worker pool, so a waiting
// command never holds a worker thread while the blocking work runs. Any thread. `then` is called
// exactly once: with the value, with a JoinError holding the exception's text when `work`
// throws, or with JoinError "task dropped" when the pool drops the job at shutdown (then on the
// thread that drops it). When the worker pool has shut down by the time `work` returns, `then`
// runs on the blocking thread instead.
template <class T>
void spawn_blocking(std::function<T()> work, std::function<void(Joined<T>)> then)
{
    struct Job {
        std::function<T()> work;
        std::function<void(Joined<T>)> then;
        bool delivered = false;
        ~Job()
        {
            // Dropped before it ran (pool shut down): the waiter still gets an answer.
            if (!delivered && then)
                then(std::unexpected(JoinError { "task dropped" }));
        }
    };
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->then = std::move(then);
    detail::spawn_blocking_erased([job]() mutable {
        std::optional<Joined<T>> result;
        try {
            result.emplace(job->work());
        } catch (const std::exception& e) {
            result.emplace(std::unexpected(JoinError { e.what() }));
        } catch (...) {
            result.emplace(std::unexpected(JoinError { "unknown exception" }));
        }
        job->delivered = true;
        std::function<void()> deliver = [then = std::move(job->then), r = std::move(*result)]() mutable {
            then(std::move(r));
        };
        if (!detail::try_spawn(deliver))
            deliver();
    });
}

// Stops accepting work on both pools, drops the jobs still queued (blocking jobs answer their
// waiters with "task dropped"; queued worker tasks are destroyed unrun), and waits up to two
// seconds for running tasks to finish. A task still running after that is left to end with the
// process; nothing waits on it, so exit cannot deadlock. Idempotent; call it from a thread that no
// running task waits on (the framework calls it on the main thread at exit, after the main loop
// has stopped serving call_on_main).
void shutdown();

} // namespace runtime
} // namespace framework
