#include "test_support/wait.hpp"

#include <algorithm>
#include <thread>

#include <glib.h>

namespace test_support {

namespace {

gboolean on_step_elapsed(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Runs `context` for `step`, dispatching whatever becomes ready meanwhile.
void run_context_for(GMainContext* context, std::chrono::milliseconds step)
{
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GSource* timer = g_timeout_source_new(static_cast<guint>(step.count()));
    g_source_set_callback(timer, on_step_elapsed, loop, nullptr);
    g_source_attach(timer, context);
    g_main_loop_run(loop);
    g_source_destroy(timer);
    g_source_unref(timer);
    g_main_loop_unref(loop);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    GMainContext* context = g_main_context_default();
    const bool owner = g_main_context_acquire(context);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            result = done();
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto step = std::max(std::chrono::milliseconds(1), std::min(interval, left));
        if (owner)
            run_context_for(context, step);
        else
            std::this_thread::sleep_for(step);
    }
    if (owner)
        g_main_context_release(context);
    return result;
}

}  // namespace test_support
