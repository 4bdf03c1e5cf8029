// The state behind the App, Window and Webview handles. Private to the layer.
#pragma once

#include "framework/app.hpp"
#include "framework/invoke.hpp"
#include "framework/url.hpp"
#include "framework/window.hpp"
#include "webkit_unique.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace framework::detail {

using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;

// One webview window. The handles share it; the registry in AppCore holds it while the native
// window exists. Native pointers are touched on the main thread only; `alive` may be read anywhere.
struct WindowCore final : Caller {
    std::string label;
    std::weak_ptr<AppCore> app;
    std::atomic<bool> alive { true };

    // Main thread only. Borrowed from GTK: valid while `alive`, cleared in the destroy handler.
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;

    // Page listeners of the document now shown: event name -> listener ids chosen by the page.
    // Main thread only; cleared when a new document is committed.
    std::multimap<std::string, std::uint64_t, std::less<>> page_listeners;

    // Main thread only. The address the relay stamped on the last call and its parse, shared by the
    // calls that follow from the same document, so that a stream of calls parses it once.
    std::string caller_address;
    std::shared_ptr<const Url> caller_origin;

    // Main thread only. A resize of the shown window is asynchronous: gtk_window_get_size keeps
    // answering the old size until the X server (or window manager) confirms the new one. Until
    // then `pending_resize` holds the size GTK will ask for, so that centring right after a resize
    // goes by the new size; `center_on_configure` re-centres by the size the window really gets.
    struct PendingResize {
        int width = 0;
        int height = 0;
        guint timeout_id = 0; // gives up on a resize that never lands as asked
    };
    std::optional<PendingResize> pending_resize;
    bool center_on_configure = false;
    // The minimum inner size the window was built with (pixels), which GTK applies to a resize.
    int min_width = 0;
    int min_height = 0;

    std::mutex handlers_mutex;
    std::vector<WindowEventHandler> handlers;
};

struct NativeListener {
    std::string event;
    std::function<void(const Json&)> handler;
};

struct AppCore {
    Context context;
    InvokeHandler invoke_handler;
    SetupHook setup_hook;
    // The built-in modules' handlers by module name; fixed once the app is built.
    std::map<std::string, ModuleHandler, std::less<>> modules;

    // Main thread only.
    cwrap::GRef<WebKitWebContext> web_context;
    GMainLoop* loop = nullptr;

    std::atomic<int> exit_code { 0 };
    // Set once the exit path began; window destruction then no longer ends the application.
    std::atomic<bool> exiting { false };

    // Windows in creation order. Changed on the main thread, read from any thread.
    mutable std::mutex windows_mutex;
    std::vector<std::shared_ptr<WindowCore>> windows;

    mutable std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;

    mutable std::mutex listeners_mutex;
    std::map<std::uint64_t, NativeListener> native_listeners;
    std::uint64_t next_listener_id = 1;

    std::shared_ptr<WindowCore> find_window(std::string_view label) const;
};

// The one application of the process, set by Builder::run; null before.
std::shared_ptr<AppCore> current_app();

// Builds a webview window from `settings`. Main thread.
Result<Window> build_window_on_main(const std::shared_ptr<AppCore>& app, WindowSettings settings);

// Runs the window-event callbacks of `window` with `event`. Main thread.
void dispatch_window_event(const std::shared_ptr<WindowCore>& window, const WindowEvent& event);

// Quits the main loop; Builder::run then ends the process with `code`. Main thread.
void quit_main_loop(AppCore& app, int code);

} // namespace framework::detail
