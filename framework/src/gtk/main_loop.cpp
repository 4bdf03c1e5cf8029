// The one way back to the GTK thread: closures queued on the default GLib main context.
#include "framework/main_loop.hpp"

#include "main_loop_internal.hpp"

#include <cwrap/gunique.hpp>
#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace framework {

namespace {

// One closure waiting for the main loop. Its state moves from Pending to Ran when the main thread
// has run it, or to Abandoned when the loop shut down first; waiters are woken on either.
struct MainJob {
    enum class State { Pending, Ran, Abandoned };
    std::function<void()> fn;
    State state = State::Pending;
    bool waited = false;
};

// Shared between the main thread and every poster: whether the loop still takes work, and the
// jobs a worker is waiting on (so shutdown can release them).
struct LoopGate {
    std::mutex mutex;
    std::condition_variable done;
    bool closed = false;
    std::unordered_set<std::shared_ptr<MainJob>> waiting;
};

LoopGate& gate()
{
    // Never destroyed: posters may run during static destruction at process exit.
    static LoopGate* instance = new LoopGate();
    return *instance;
}

struct JobRef {
    std::shared_ptr<MainJob> job;
};

gboolean on_job_due(gpointer data)
{
    auto& job = static_cast<JobRef*>(data)->job;
    auto& g = gate();
    std::function<void()> fn;
    {
        std::lock_guard lock(g.mutex);
        if (job->state != MainJob::State::Pending)
            return G_SOURCE_REMOVE;
        fn = std::move(job->fn);
    }
    // The closure runs outside the lock so it may post further work.
    fn();
    {
        std::lock_guard lock(g.mutex);
        job->state = MainJob::State::Ran;
        if (job->waited)
            g.waiting.erase(job);
    }
    g.done.notify_all();
    return G_SOURCE_REMOVE;
}

void on_job_dropped(gpointer data)
{
    auto* ref = static_cast<JobRef*>(data);
    auto& g = gate();
    {
        std::lock_guard lock(g.mutex);
        if (ref->job->state == MainJob::State::Pending)
            ref->job->state = MainJob::State::Abandoned;
        if (ref->job->waited)
            g.waiting.erase(ref->job);
    }
    g.done.notify_all();
    delete ref;
}

// Queues the job as an idle source of default priority on the default context. Unlike
// g_main_context_invoke_full this never runs the job inline, even on a thread that could acquire
// the context, so GTK work never runs on a worker. False when the loop is closed.
bool queue_job(const std::shared_ptr<MainJob>& job)
{
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    if (g.closed)
        return false;
    if (job->waited)
        g.waiting.insert(job);
    // The context takes its own reference when the source is attached.
    cwrap::GUnique<GSource> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    auto ref = std::make_unique<JobRef>(job);
    g_source_set_callback(source.get(), on_job_due, ref.release(), on_job_dropped);
    g_source_set_static_name(source.get(), "framework main-loop job");
    g_source_attach(source.get(), g_main_context_default());
    return true;
}

} // namespace

bool is_main_thread()
{
    return g_main_context_is_owner(g_main_context_default());
}

bool post_to_main(std::function<void()> fn)
{
    auto job = std::make_shared<MainJob>();
    job->fn = std::move(fn);
    return queue_job(job);
}

namespace detail {

bool run_on_main_and_wait(std::function<void()> fn)
{
    g_assert(!is_main_thread());
    auto job = std::make_shared<MainJob>();
    job->fn = std::move(fn);
    job->waited = true;
    if (!queue_job(job))
        return false;
    auto& g = gate();
    std::unique_lock lock(g.mutex);
    g.done.wait(lock, [&] { return job->state != MainJob::State::Pending; });
    return job->state == MainJob::State::Ran;
}

void close_main_loop()
{
    auto& g = gate();
    {
        std::lock_guard lock(g.mutex);
        g.closed = true;
        // Waiters whose job has not started are released now; the queued sources see the state
        // and do nothing if the context is ever iterated again.
        for (auto& job : g.waiting) {
            if (job->state == MainJob::State::Pending)
                job->state = MainJob::State::Abandoned;
        }
        g.waiting.clear();
    }
    g.done.notify_all();
}

bool main_loop_closed()
{
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    return g.closed;
}

} // namespace detail

} // namespace framework
