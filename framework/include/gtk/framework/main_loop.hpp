#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace framework {

// True on the thread that owns the default GLib main context (the GTK thread).
bool is_main_thread();

// Asserts that the caller runs on the GTK thread; entry points that touch GTK call it first.
#define FRAMEWORK_ASSERT_MAIN_THREAD() g_assert(::framework::is_main_thread())

// Queues `fn` to run once on the main thread. Any thread. Returns false when the main loop has
// already shut down (the function is then dropped without running).
bool post_to_main(std::function<void()> fn);

// Runs `fn` on the main thread and returns its result to the calling thread. Runs it inline when
// called on the main thread. Returns nullopt when the main loop is gone or shuts down before the
// function ran. Must not be called from the main thread while that thread waits on the caller.
template <class F>
auto call_on_main(F&& fn) -> std::optional<std::invoke_result_t<F>>;

namespace detail {
// Blocks until `fn` ran on the main thread; false when it never will.
bool run_on_main_and_wait(std::function<void()> fn);
} // namespace detail

template <class F>
auto call_on_main(F&& fn) -> std::optional<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        static_assert(!std::is_void_v<R>, "call_on_main needs a value; return bool for void work");
    } else {
        std::optional<R> out;
        if (is_main_thread()) {
            out.emplace(std::forward<F>(fn)());
            return out;
        }
        if (!detail::run_on_main_and_wait([&] { out.emplace(fn()); }))
            return std::nullopt;
        return out;
    }
}

} // namespace framework
