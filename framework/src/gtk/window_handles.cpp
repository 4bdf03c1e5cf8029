// The operations of the Window and Webview handles. Every operation runs on the main thread; a
// handle used on another thread waits for it.
#include "framework/window.hpp"

#include "framework/main_loop.hpp"
#include "framework/url.hpp"
#include "app_core.hpp"
#include "main_loop_internal.hpp"
#include "window_internal.hpp"

#include <cwrap/gunique.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace framework {

namespace {

using namespace detail;

// Stands both for a window already destroyed and for a main loop that did not run the call, so
// callers cannot tell the two apart by the message.
constexpr const char* kGone = "gone";
// Runs `op` with the live window on the main thread and gives its result to the caller's thread.
template <class T, class F>
Result<T> on_main(const std::shared_ptr<WindowCore>& core, F&& op)
{
    // The liveness check sits inside `run` because on_destroy clears `alive` and `window` on the
    // main thread: checked before the hop, the answer could be stale by the time `op` uses the
    // pointer. Capturing by reference holds only while the caller waits for `run` to finish.
    auto run = [&]() -> Result<T> {
        if (!core->alive.load() || !core->window)
            return fail(kGone);
        return op(*core);
    };
    // Must not go through call_on_main here: the main thread would wait for work that only it can
    // run.
    if (is_main_thread())
        return run();
    auto out = call_on_main(run);
    // Two layers of result: the outer one is empty when `run` gave no answer at all, the inner one
    // is what `op` itself returned, error included.
    if (!out)
        return fail(kGone);
    return std::move(*out);
}
} // namespace

// --- Window ---

const std::string& Window::label() const
{
    return m_core->label;
}

bool Window::is_alive() const
{
    // Only a snapshot on other threads, since the window may be destroyed right after. Operations
    // check again on the main thread, so callers need not ask first.
    return m_core->alive.load();
}

Result<void> Window::show() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> Window::hide() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> Window::set_focus() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        gtk_window_present_with_time(w.window, GDK_CURRENT_TIME);
        return {};
    });
}

Result<void> Window::set_fullscreen(bool on) const
{
    return on_main<void>(m_core, [on](WindowCore& w) -> Result<void> {
        if (on)
            gtk_window_fullscreen(w.window);
        else
            gtk_window_unfullscreen(w.window);
        return {};
    });
}

Result<void> Window::maximize() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        gtk_window_maximize(w.window);
        return {};
    });
}

Result<void> Window::unmaximize() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        gtk_window_unmaximize(w.window);
        return {};
    });
}

Result<void> Window::set_size(LogicalSize size) const
{
    // The negated comparison also catches NaN, for which `> 0` is false; infinity passes it and
    // needs isfinite. A tiny size such as 0.3 is accepted, and to_pixels raises it to 1.
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return fail("invalid window size");
    // The shared pointer is captured besides `w` because the deadline timer below needs a CoreRef,
    // which cannot be made from a plain reference.
    return on_main<void>(m_core, [core = m_core, size](WindowCore& w) -> Result<void> {
        const int width = to_pixels(size.width);
        const int height = to_pixels(size.height);
        gtk_window_resize(w.window, width, height);
        // A window not shown yet has no size of its own: gtk_window_get_size already answers the
        // size asked for.
        if (!gtk_widget_get_mapped(GTK_WIDGET(w.window)))
            return {};
        int now_width = 0, now_height = 0;
        gtk_window_get_size(w.window, &now_width, &now_height);
        // Wait for the size GTK will really give. With a minimum of 400x300, a request for 200x500
        // becomes 400x500; waiting for a width of 200 would never match in on_configure and would
        // always run into the deadline.
        auto [to_width, to_height] = constrained_size(w, width, height);
        // The earlier timer has to go before its id is overwritten, or it would still fire and
        // settle the new resize too early.
        drop_pending_resize(w);
        if (to_width == now_width && to_height == now_height) {
            // Nothing to wait for, so no centring is owed to an earlier resize either.
            w.center_on_configure = false;
            return {};
        }
        // `center_on_configure` is left as it is, so a centring owed to the replaced resize
        // carries over to this one. The id stays 0, which drop_pending_resize reads as no timer,
        // until the timer exists.
        w.pending_resize = WindowCore::PendingResize { to_width, to_height, 0 };
        // The timer owns the reference from here and deletes it when it is removed.
        w.pending_resize->timeout_id = g_timeout_add_full(
            G_PRIORITY_DEFAULT, kResizeLandsWithinMs, on_resize_deadline,
            std::make_unique<CoreRef>(CoreRef { core }).release(),
            [](gpointer data) { delete static_cast<CoreRef*>(data); });
        return {};
    });
}

Result<void> Window::center() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        // Centre by the size being asked for now, and once more by the size the window gets.
        const bool resizing = w.pending_resize && gtk_widget_get_mapped(GTK_WIDGET(w.window));
        int width = 0, height = 0;
        // With a resize from 800x600 to 1000x700 pending on a 1920x1080 work area at the origin,
        // this moves the window to (460, 190). The size GTK still reports would give (560, 240),
        // off centre once the resize lands.
        if (resizing) {
            width = w.pending_resize->width;
            height = w.pending_resize->height;
        } else {
            gtk_window_get_size(w.window, &width, &height);
        }
        // Failing here leaves `center_on_configure` untouched, so a call that reported an error
        // does not add a later move.
        if (!move_to_center(w.window, width, height))
            return fail("no monitor");
        // settle_resize uses this flag up, either when on_configure sees the expected size or when
        // the deadline passes with some other size.
        if (resizing)
            w.center_on_configure = true;
        return {};
    });
}

Result<void> Window::close() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
        // Emits "destroy" before returning, so on_destroy runs inside this call: `w.window` is
        // null afterwards, the event handlers have been called, and closing the last window has
        // asked the main loop to quit. `w` itself stays valid through the handle's reference. A
        // second close gets the "gone" error.
        gtk_widget_destroy(GTK_WIDGET(w.window));
        return {};
    });
}

Result<void> Window::set_decorations(bool on) const
{
    return on_main<void>(m_core, [on](WindowCore& w) -> Result<void> {
        gtk_window_set_decorated(w.window, on);
        return {};
    });
}

Result<std::string> Window::title() const
{
    return on_main<std::string>(m_core, [](WindowCore& w) -> Result<std::string> {
        // The string belongs to GTK and may change with the title, so it is copied while still on
        // the main thread. A window without a title gives an empty string, not an error.
        const char* title = gtk_window_get_title(w.window);
        return std::string(title ? title : "");
    });
}

Webview Window::webview() const
{
    return Webview(m_core);
}

void Window::on_event(std::function<void(const Window&, const WindowEvent&)> handler) const
{
    // dispatch_window_event copies the list under this mutex and calls the handlers after
    // releasing it, so a handler may register another one without deadlock; the new one first
    // hears the next event.
    std::lock_guard lock(m_core->handlers_mutex);
    m_core->handlers.push_back(std::move(handler));
}

GtkWindow* Window::native_window() const
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    // The pointer is borrowed: it is good only until the window is destroyed, so it should not be
    // kept across returns to the main loop.
    return m_core->alive.load() ? m_core->window : nullptr;
}

bool Window::with_native_window(std::function<void(GtkWindow*)> fn) const
{
    if (!m_core->alive.load())
        return false;
    // True means the call was queued, not that `fn` ran: the window may be destroyed in between,
    // hence the second check. The captured core keeps the shared state alive, not the native
    // window.
    return post_to_main([core = m_core, fn = std::move(fn)] {
        if (core->alive.load() && core->window)
            fn(core->window);
    });
}

// --- Webview ---

const std::string& Webview::label() const
{
    return m_core->label;
}

bool Webview::is_alive() const
{
    return m_core->alive.load();
}

Window Webview::window() const
{
    return Window(m_core);
}

Result<std::string> Webview::url() const
{
    return on_main<std::string>(m_core, [](WindowCore& w) -> Result<std::string> {
        const char* uri = webkit_web_view_get_uri(w.webview);
        // This is the case for a window built with `defer_load` that has not been sent anywhere
        // yet.
        if (!uri)
            return fail("no address");
        return std::string(uri);
    });
}

Result<void> Webview::navigate(const std::string& url) const
{
    // Resolved on the calling thread before the hop, so a bad address is reported as such even
    // when the window is gone. An empty string leads to the local /index.html.
    auto address = resolve_address(url);
    if (!address)
        return std::unexpected(address.error());
    return on_main<void>(m_core, [&address](WindowCore& w) -> Result<void> {
        webkit_web_view_load_uri(w.webview, address->c_str());
        return {};
    });
}

Result<void> Webview::eval(const std::string& script) const
{
    return on_main<void>(m_core, [&script](WindowCore& w) -> Result<void> {
        // No completion callback is passed, so success means only that the script was handed to
        // WebKit; its value and any exception it throws are not reported.
        webkit_web_view_evaluate_javascript(w.webview, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

namespace {

using ClearDone = std::function<void(Result<void>)>;

void on_data_cleared(GObject* source, GAsyncResult* result, gpointer data)
{
    // Takes back the pointer released in start_clear, so the completion is deleted on both paths,
    // after it has been called.
    std::unique_ptr<ClearDone> done(static_cast<ClearDone*>(data));
    cwrap::GUnique<GError> error;
    if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                 cwrap::GErrorOut(error)))
        (*done)({});
    else
        (*done)(fail(cwrap::message_or(error, "clearing website data failed")));
}

// Main thread: starts clearing everything the shared web context stored, for all time.
void start_clear(const std::shared_ptr<WindowCore>& core, ClearDone done)
{
    auto app = core->app.lock();
    if (!core->alive.load() || !app || !app->web_context) {
        // `done` runs right here, so a caller on the main thread can see its callback called
        // before clear_all_browsing_data returns.
        done(fail(kGone));
        return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(app->web_context.get());
    // The callback takes the completion over (on_data_cleared).
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_data_cleared,
                                      std::make_unique<ClearDone>(std::move(done)).release());
}

} // namespace

void Webview::clear_all_browsing_data(std::function<void(Result<void>)> done) const
{
    if (is_main_thread()) {
        start_clear(m_core, std::move(done));
        return;
    }
    // Shared between the posted task and the fallback: had the callback been moved into the task
    // alone, nothing would be left to call when posting is refused. In that case it runs on the
    // calling thread, otherwise on the main thread.
    auto shared = std::make_shared<ClearDone>(std::move(done));
    if (!post_to_main([core = m_core, shared] { start_clear(core, std::move(*shared)); }))
        (*shared)(fail(kGone));
}

Result<void> Webview::clear_all_browsing_data_and_wait() const
{
    // Blocking here would stop the very loop that has to deliver on_data_cleared.
    if (is_main_thread())
        return fail("clear_all_browsing_data_and_wait must not be called on the main thread");
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<void>> outcome;
    };
    // Held by both sides because this function can give up while the clearing is still under way;
    // a late callback then writes into memory that still exists, not into a finished stack frame.
    auto wait = std::make_shared<Wait>();
    clear_all_browsing_data([wait](Result<void> outcome) {
        {
            std::lock_guard lock(wait->mutex);
            wait->outcome = std::move(outcome);
        }
        wait->cv.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    // The answer comes from the main loop; if the loop shuts down first it never will.
    while (!wait->cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return wait->outcome.has_value(); })) {
        // Closing the loop does not notify `cv`, so the wait wakes every 100 ms to look. An
        // outcome stored before the wait began is seen at once, as the predicate is tested first.
        if (detail::main_loop_closed())
            return fail(kGone);
    }
    return std::move(*wait->outcome);
}

void Webview::add_page_listener(std::string event, std::uint64_t id) const
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    // The entry lasts until it is removed, the next document is committed (on_load_changed) or the
    // window is destroyed.
    m_core->page_listeners.emplace(std::move(event), id);
}

void Webview::remove_page_listener(std::string_view event, std::uint64_t id) const
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    auto [first, last] = m_core->page_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) {
        if (it->second == id) {
            // Erasing invalidates `it`, so the loop must end before the increment. A pair that is
            // not registered is passed over silently.
            m_core->page_listeners.erase(it);
            break;
        }
    }
}

WebKitWebView* Webview::native_webview() const
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    return m_core->alive.load() ? m_core->webview : nullptr;
}

bool Webview::with_native_webview(std::function<void(WebKitWebView*)> fn) const
{
    if (!m_core->alive.load())
        return false;
    return post_to_main([core = m_core, fn = std::move(fn)] {
        // Checked again because on_destroy may have cleared the pointer between posting and
        // running.
        if (core->alive.load() && core->webview)
            fn(core->webview);
    });
}

} // namespace framework
