// Building webview windows from settings: the native window and webview, their signals, the
// scripts of every page and the first load. Main thread.
#include "framework/window.hpp"

#include "framework/main_loop.hpp"
#include "framework/url.hpp"
#include "app_core.hpp"
#include "ipc.hpp"
#include "local_content.hpp"
#include "main_loop_internal.hpp"
#include "window_internal.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace framework {

namespace {

using namespace detail;

template <class Callback>
void connect(gpointer instance, const char* signal, Callback callback, const std::shared_ptr<WindowCore>& core)
{
    // The closure owns the reference from here; free_core_ref deletes it.
    g_signal_connect_data(instance, signal, G_CALLBACK(callback), std::make_unique<CoreRef>(CoreRef { core }).release(),
                          free_core_ref, GConnectFlags(0));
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


void add_main_world_script(WebKitUserContentManager* ucm, const std::string& source)
{
    cwrap::GUnique<WebKitUserScript> script(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr));
    webkit_user_content_manager_add_script(ucm, script.get());
}
} // namespace

namespace detail {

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

    auto ucm = cwrap::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    install_ipc(core, ucm.get());
    if (app->context.config.with_global_api) {
        for (const auto& script : app->context.global_api_scripts)
            add_main_world_script(ucm.get(), script);
    }
    if (!settings.init_script.empty())
        add_main_world_script(ucm.get(), settings.init_script);

    auto web_settings = cwrap::GRef<WebKitSettings>::adopt(webkit_settings_new());
#ifdef FRAMEWORK_DEVTOOLS
    webkit_settings_set_enable_developer_extras(web_settings.get(), TRUE);
#else
    webkit_settings_set_enable_developer_extras(web_settings.get(), FALSE);
#endif

    // The new webview's reference is floating; the window takes it over below.
    auto webview_ref = cwrap::GRef<GtkWidget>::sink(GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(), "user-content-manager", ucm.get(), "settings",
        web_settings.get(), nullptr)));
    GtkWidget* webview = webview_ref.get();
    // GTK owns a toplevel window until it is destroyed; the core borrows it (see WindowCore).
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
        auto pixbuf = cwrap::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon.rgba, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
        gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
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

} // namespace framework
