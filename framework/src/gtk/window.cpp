// Webview windows: building them from settings, and the operations of the Window and Webview
// handles. Every operation runs on the main thread; a handle used on another thread waits for it.
#include "framework/window.hpp"

#include "framework/main_loop.hpp"
#include "framework/url.hpp"
#include "gtk/app_core.hpp"
#include "gtk/ipc.hpp"
#include "gtk/local_content.hpp"
#include "gtk/main_loop_internal.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace framework {

namespace {

using detail::WindowCore;

constexpr const char* kGone = "gone";

// Runs `op` with the live window on the main thread and gives its result to the caller's thread.
template <class T, class F>
Result<T> on_main(const std::shared_ptr<WindowCore>& core, F&& op)
{
    auto run = [&]() -> Result<T> {
        if (!core->alive.load() || !core->window)
            return fail(kGone);
        return op(*core);
    };
    if (is_main_thread())
        return run();
    auto out = call_on_main(run);
    if (!out)
        return fail(kGone);
    return std::move(*out);
}

int to_pixels(double logical)
{
    if (!std::isfinite(logical))
        return 1;
    long value = std::lround(logical);
    return static_cast<int>(std::clamp(value, 1L, 1L << 20));
}

// A weak handle for signal closures: the window core may outlive the native objects and the
// reverse, and neither keeps the other alive.
struct CoreRef {
    std::weak_ptr<WindowCore> core;
};

void free_core_ref(gpointer data, GClosure*)
{
    delete static_cast<CoreRef*>(data);
}

template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback, const std::shared_ptr<WindowCore>& core)
{
    g_signal_connect_data(instance, signal, G_CALLBACK(callback), new CoreRef { core }, free_core_ref,
                          GConnectFlags(0));
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    if (auto core = static_cast<CoreRef*>(data)->core.lock())
        detail::dispatch_window_event(core, WindowEvent { WindowEvent::Kind::Focused, true });
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    if (auto core = static_cast<CoreRef*>(data)->core.lock())
        detail::dispatch_window_event(core, WindowEvent { WindowEvent::Kind::Focused, false });
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data)
{
    auto core = static_cast<CoreRef*>(data)->core.lock();
    if (!core || !core->alive.exchange(false))
        return;
    core->window = nullptr;
    core->webview = nullptr;
    core->page_listeners.clear();
    auto app = core->app.lock();
    bool last = false;
    if (app) {
        std::lock_guard lock(app->windows_mutex);
        std::erase(app->windows, core);
        last = app->windows.empty();
    }
    detail::dispatch_window_event(core, WindowEvent { WindowEvent::Kind::Destroyed, false });
    // Closing the last window ends the application, as closing a browser's last window does.
    if (app && last && !app->exiting.load())
        detail::quit_main_loop(*app, 0);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    // A new document has its own listeners; those of the previous one are gone with it.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    if (auto core = static_cast<CoreRef*>(data)->core.lock())
        core->page_listeners.clear();
}

// With the framework's drop handling on, a file dropped onto the page does not replace the page:
// WebKit's default would navigate the top frame to the file's address.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (uri && g_str_has_prefix(uri, "file:") && !webkit_navigation_action_is_user_gesture(action)
        && webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// How long a resize may take to land as asked. A window manager may give the window another size
// (or none); after this the size GTK reports is the truth again.
constexpr guint kResizeLandsWithinMs = 1000;

// Moves the window so that a window of width x height sits in the middle of the work area of its
// monitor (the primary one before it is realized). False, and no move, when there is no monitor.
bool move_to_center(GtkWindow* window, int width, int height)
{
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                 : gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return false;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return true;
}

// Stops waiting for a resize, with its deadline.
void drop_pending_resize(WindowCore& w)
{
    if (w.pending_resize && w.pending_resize->timeout_id)
        g_source_remove(w.pending_resize->timeout_id);
    w.pending_resize.reset();
}

// Ends the wait for a resize; with a centring still owed, centres by the size the window has now.
void settle_resize(WindowCore& w)
{
    drop_pending_resize(w);
    if (w.center_on_configure && w.window) {
        w.center_on_configure = false;
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        move_to_center(w.window, width, height);
    }
}

gboolean on_resize_deadline(gpointer data)
{
    if (auto core = static_cast<CoreRef*>(data)->core.lock(); core && core->alive.load() && core->pending_resize) {
        core->pending_resize->timeout_id = 0;
        settle_resize(*core);
    }
    return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
{
    auto core = static_cast<CoreRef*>(data)->core.lock();
    if (!core || !core->alive.load() || !core->pending_resize)
        return FALSE;
    // GDK has taken the new geometry over before the event is emitted.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (width == core->pending_resize->width && height == core->pending_resize->height)
        settle_resize(*core);
    return FALSE;
}

// The inner size GTK will give the window for a resize to width x height: never below the
// window's minimum size, which is the larger of the hint it was built with and what its content
// needs.
std::pair<int, int> constrained_size(const WindowCore& w, int width, int height)
{
    GtkRequisition minimum {};
    gtk_widget_get_preferred_size(GTK_WIDGET(w.window), &minimum, nullptr);
    return { std::max({ width, w.min_width, minimum.width }), std::max({ height, w.min_height, minimum.height }) };
}

bool valid_label(std::string_view label)
{
    if (label.empty())
        return false;
    for (char c : label) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

Result<std::string> resolve_address(std::string_view url)
{
    if (url.empty())
        return detail::local_content_url("/index.html");
    if (url.front() == '/')
        return detail::local_content_url(url);
    auto parsed = Url::parse(url);
    if (!parsed)
        return fail("invalid url `" + std::string(url) + "`");
    return parsed->href();
}

void add_main_world_script(WebKitUserContentManager* ucm, const std::string& source)
{
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
}

} // namespace

namespace detail {

void dispatch_window_event(const std::shared_ptr<WindowCore>& core, const WindowEvent& event)
{
    std::vector<WindowEventHandler> handlers;
    {
        std::lock_guard lock(core->handlers_mutex);
        handlers = core->handlers;
    }
    Window window(core);
    for (auto& handler : handlers)
        handler(window, event);
}

Result<Window> build_window_on_main(const std::shared_ptr<AppCore>& app, WindowSettings settings)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    if (app->exiting.load() || main_loop_closed())
        return fail("the application is exiting");
    if (!valid_label(settings.label))
        return fail("invalid window label `" + settings.label + "`");
    if (app->find_window(settings.label))
        return fail("a window with label `" + settings.label + "` already exists");
    std::optional<std::string> address;
    if (!settings.defer_load) {
        auto resolved = resolve_address(settings.url);
        if (!resolved)
            return std::unexpected(resolved.error());
        address = std::move(*resolved);
    }

    auto core = std::make_shared<WindowCore>();
    core->label = settings.label;
    core->app = app;

    auto ucm = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    install_ipc(core, ucm.get());
    if (app->context.config.with_global_api) {
        for (const auto& script : app->context.global_api_scripts)
            add_main_world_script(ucm.get(), script);
    }
    if (!settings.init_script.empty())
        add_main_world_script(ucm.get(), settings.init_script);

    auto web_settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
#ifdef FRAMEWORK_DEVTOOLS
    webkit_settings_set_enable_developer_extras(web_settings.get(), TRUE);
#else
    webkit_settings_set_enable_developer_extras(web_settings.get(), FALSE);
#endif

    GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(),
                                                 "user-content-manager", ucm.get(), "settings", web_settings.get(),
                                                 nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), to_pixels(settings.inner_size.width),
                                to_pixels(settings.inner_size.height));
    if (settings.min_inner_size) {
        GdkGeometry hints {};
        hints.min_width = to_pixels(settings.min_inner_size->width);
        hints.min_height = to_pixels(settings.min_inner_size->height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        core->min_width = hints.min_width;
        core->min_height = hints.min_height;
    }
    gtk_window_set_decorated(GTK_WINDOW(window), settings.decorations);
    const Icon& icon = app->context.default_icon;
    if (icon.rgba && icon.width > 0 && icon.height > 0) {
        // The icon's bytes are static data of the context, so the pixbuf may borrow them.
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                     icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
        g_object_unref(pixbuf);
    }
    gtk_container_add(GTK_CONTAINER(window), webview);

    core->window = GTK_WINDOW(window);
    core->webview = WEBKIT_WEB_VIEW(webview);
    connect(window, "destroy", on_destroy, core);
    connect(window, "focus-in-event", on_focus_in, core);
    connect(window, "focus-out-event", on_focus_out, core);
    connect(window, "configure-event", on_configure, core);
    connect(webview, "load-changed", on_load_changed, core);
    if (settings.drag_drop_handler)
        connect(webview, "decide-policy", on_decide_policy, core);
    {
        std::lock_guard lock(app->windows_mutex);
        app->windows.push_back(core);
    }

    if (settings.maximized)
        gtk_window_maximize(GTK_WINDOW(window));
    gtk_window_set_focus_on_map(GTK_WINDOW(window), settings.focused);
    gtk_widget_show(webview);
    // Focused on creation means the page takes the keyboard too, not only the window.
    if (settings.focused)
        gtk_widget_grab_focus(webview);
    // The load goes first: when a shown webview is painted before its page has started, WebKit
    // waits on the main thread (up to 500 ms) for the web process's first frame, while the web
    // process, still starting, waits on the main thread for its network connection.
    if (address)
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), address->c_str());
    if (settings.visible) {
        gtk_widget_show(window);
        if (settings.focused)
            gtk_window_present(GTK_WINDOW(window));
    }
    return Window(core);
}

} // namespace detail

// --- Window ---

const std::string& Window::label() const
{
    return m_core->label;
}

bool Window::is_alive() const
{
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
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return fail("invalid window size");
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
        auto [to_width, to_height] = constrained_size(w, width, height);
        drop_pending_resize(w);
        if (to_width == now_width && to_height == now_height) {
            // Nothing to wait for, so no centring is owed to an earlier resize either.
            w.center_on_configure = false;
            return {};
        }
        w.pending_resize = WindowCore::PendingResize { to_width, to_height, 0 };
        w.pending_resize->timeout_id = g_timeout_add_full(G_PRIORITY_DEFAULT, kResizeLandsWithinMs, on_resize_deadline,
                                                          new CoreRef { core },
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
        if (resizing) {
            width = w.pending_resize->width;
            height = w.pending_resize->height;
        } else {
            gtk_window_get_size(w.window, &width, &height);
        }
        if (!move_to_center(w.window, width, height))
            return fail("no monitor");
        if (resizing)
            w.center_on_configure = true;
        return {};
    });
}

Result<void> Window::close() const
{
    return on_main<void>(m_core, [](WindowCore& w) -> Result<void> {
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
    std::lock_guard lock(m_core->handlers_mutex);
    m_core->handlers.push_back(std::move(handler));
}

GtkWindow* Window::native_window() const
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    return m_core->alive.load() ? m_core->window : nullptr;
}

bool Window::with_native_window(std::function<void(GtkWindow*)> fn) const
{
    if (!m_core->alive.load())
        return false;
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
        if (!uri)
            return fail("no address");
        return std::string(uri);
    });
}

Result<void> Webview::navigate(const std::string& url) const
{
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
        webkit_web_view_evaluate_javascript(w.webview, script.data(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
        return {};
    });
}

namespace {

using ClearDone = std::function<void(Result<void>)>;

void on_data_cleared(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<ClearDone> done(static_cast<ClearDone*>(data));
    GUnique<GError> error;
    if (webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, GErrorOut(error)))
        (*done)({});
    else
        (*done)(fail(error ? error->message : "clearing website data failed"));
}

// Main thread: starts clearing everything the shared web context stored, for all time.
void start_clear(const std::shared_ptr<WindowCore>& core, ClearDone done)
{
    auto app = core->app.lock();
    if (!core->alive.load() || !app || !app->web_context) {
        done(fail(kGone));
        return;
    }
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(app->web_context.get());
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_data_cleared,
                                      new ClearDone(std::move(done)));
}

} // namespace

void Webview::clear_all_browsing_data(std::function<void(Result<void>)> done) const
{
    if (is_main_thread()) {
        start_clear(m_core, std::move(done));
        return;
    }
    auto shared = std::make_shared<ClearDone>(std::move(done));
    if (!post_to_main([core = m_core, shared] { start_clear(core, std::move(*shared)); }))
        (*shared)(fail(kGone));
}

Result<void> Webview::clear_all_browsing_data_and_wait() const
{
    if (is_main_thread())
        return fail("clear_all_browsing_data_and_wait must not be called on the main thread");
    struct Wait {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<Result<void>> outcome;
    };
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
        if (detail::main_loop_closed())
            return fail(kGone);
    }
    return std::move(*wait->outcome);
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
        if (core->alive.load() && core->webview)
            fn(core->webview);
    });
}

} // namespace framework
