#pragma once

#include "framework/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace framework {

namespace detail {
struct WindowCore;
} // namespace detail

struct LogicalSize {
    double width = 0;
    double height = 0;
};

// What a webview window is built from. The address is either an external address (http, https)
// or a path of the local content ("/index.html"), served from the context's asset set.
struct WindowSettings {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size { 800, 600 };
    std::optional<LogicalSize> min_inner_size;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    // One script run at document start in the top frame only, on every page, after the global API.
    std::string init_script;
    // The framework's drag-and-drop handling of files dropped onto the webview.
    bool drag_drop_handler = true;
    // True: the webview is built without loading `url` (which is then ignored); its first page is
    // the one the caller loads with Webview::navigate. Such a window is best built hidden and shown
    // after that load: WebKit's first paint of a shown webview whose page has not started yet can
    // hold the main thread for up to half a second.
    bool defer_load = false;
};

struct WindowEvent {
    enum class Kind { Focused, Destroyed };
    Kind kind;
    bool focused = false; // Focused only: gained (true) or lost (false)
};

class Webview;

// A handle to a webview window (one window, one webview, one label). Cheap to copy; any thread.
// Every operation is a request to the main loop that answers success or an Error with display
// text; on a window that is gone it answers Error "gone". Called on the main thread they run
// inline; on another thread they block until the main loop has run them.
class Window {
public:
    const std::string& label() const;
    bool is_alive() const;

    Result<void> show() const;
    Result<void> hide() const;
    Result<void> set_focus() const;
    Result<void> set_fullscreen(bool on) const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<void> set_size(LogicalSize size) const; // inner size, logical pixels
    // Centres the window in its monitor's work area. Right after set_size it goes by the new size
    // (as the window's minimum size allows), though the window system has not confirmed it yet, and
    // centres once more by the size the window then really gets.
    Result<void> center() const;
    Result<void> close() const;
    Result<void> set_decorations(bool on) const;
    Result<std::string> title() const;

    Webview webview() const;

    // Registers a window-event callback (focus gained and lost, destroyed). Runs on the main thread.
    void on_event(std::function<void(const Window&, const WindowEvent&)> handler) const;

    // The native window, or nullptr once it is gone. Main thread only.
    GtkWindow* native_window() const;

    // Queues `fn` to run on the main loop with the native GtkWindow, if the window still exists.
    // Returns false when it could not be queued.
    bool with_native_window(std::function<void(GtkWindow*)> fn) const;

    explicit Window(std::shared_ptr<detail::WindowCore> core)
        : m_core(std::move(core))
    {
    }
    const std::shared_ptr<detail::WindowCore>& core() const { return m_core; }

private:
    std::shared_ptr<detail::WindowCore> m_core;
};

// The webview of a webview window. Same threading rules as Window: any thread, "gone" once the
// webview was destroyed, never a crash.
class Webview {
public:
    const std::string& label() const;
    bool is_alive() const;
    Window window() const;

    // The current address (webkit_web_view_get_uri).
    Result<std::string> url() const;
    Result<void> navigate(const std::string& url) const;
    Result<void> eval(const std::string& script) const;

    // Clears all website data of the shared web context (cookies, storage, caches) and then calls
    // `done` on the main thread with the outcome.
    void clear_all_browsing_data(std::function<void(Result<void>)> done) const;
    // The same, waiting for it to finish. Not on the main thread.
    Result<void> clear_all_browsing_data_and_wait() const;

    // Page listeners of the document now shown: the page's listener `id` for `event`, to which
    // App::emit delivers. A new document starts with none. Main thread only.
    void add_page_listener(std::string event, std::uint64_t id) const;
    void remove_page_listener(std::string_view event, std::uint64_t id) const;

    // The native webview, or nullptr once it is gone. Main thread only.
    WebKitWebView* native_webview() const;

    // Queues `fn` to run on the main loop with the native webview, if it still exists.
    // Returns false when it could not be queued.
    bool with_native_webview(std::function<void(WebKitWebView*)> fn) const;

    explicit Webview(std::shared_ptr<detail::WindowCore> core)
        : m_core(std::move(core))
    {
    }
    const std::shared_ptr<detail::WindowCore>& core() const { return m_core; }

private:
    std::shared_ptr<detail::WindowCore> m_core;
};

} // namespace framework
