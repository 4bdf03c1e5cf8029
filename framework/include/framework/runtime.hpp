#pragma once

#include "framework/result.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace framework {

// The async runtime: a worker pool for command bodies (created on first use) and a blocking pool
// for long blocking work (Secret Service, HTTP, files). Neither pool touches GTK; work reaches
// the main loop only through post_to_main/call_on_main and the window and webview handles.
namespace runtime {

// Starts `task` on the worker pool, detached. Any thread. An exception escaping the task is
// caught and logged; it never ends the process.
void spawn(std::function<void()> task);

// The outcome of a blocking task as the waiting side sees it: the value, or a join failure
// (the work threw, or the pool dropped it while shutting down).
struct JoinError {
    std::string what;
};
template <class T>
using Joined = std::expected<T, JoinError>;

namespace detail {
void spawn_blocking_erased(std::function<void()> work);
} // namespace detail

// Runs `work` on the blocking pool and then `then(result)` on the worker pool, so a waiting
// command never holds a worker thread while the blocking work runs. Any thread.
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
        auto then = std::move(job->then);
        spawn([then = std::move(then), r = std::move(*result)]() mutable { then(std::move(r)); });
    });
}

// Stops accepting work and joins both pools. Called by the framework at exit.
void shutdown();

} // namespace runtime
} // namespace framework
