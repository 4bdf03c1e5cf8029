// The app's events: each goes to the listeners of the pages now shown, through the relay of their
// private script world (js/event_deliver.js), and to the native listeners.
#include "events.hpp"

#include "framework/main_loop.hpp"
#include "ipc.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace framework::js {
extern const unsigned char event_deliver[];
extern const std::size_t event_deliver_size;
} // namespace framework::js

namespace framework {

// Accepts a non-empty name made only of ASCII letters, digits and - / : _ . characters:
// "app:tick/1" passes, "my event" fails at the space. The explicit ranges keep the answer
// independent of the locale.
bool valid_event_name(std::string_view name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/'
            || c == ':' || c == '_' || c == '.';
        if (!ok)
            return false;
    }
    return true;
}

namespace detail {

namespace {

void append_json_string(std::string& out, std::string_view text)
{
    // Going through the serializer adds the quotes and escapes, so a quote or backslash in the
    // text can't break the JSON being assembled.
    out += to_compact_json(Json(std::string(text)));
}

// Runs the delivery script in the relay's world of `webview` with `detail` as its argument.
void run_delivery(WebKitWebView* webview, const std::string& detail)
{
    // Built on the first delivery and reused; the size is passed along because the array is not
    // assumed to end in a NUL.
    static const std::string body(reinterpret_cast<const char*>(js::event_deliver), js::event_deliver_size);
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "detail", g_variant_new_string(detail.c_str()));
    // The call consumes the floating variant that g_variant_dict_end returns, so nothing is
    // unreferenced here. With no callback given, delivery doesn't wait for the script or see its
    // result.
    webkit_web_view_call_async_javascript_function(webview, body.data(), static_cast<gssize>(body.size()),
                                                   g_variant_dict_end(&arguments), kIpcWorld, nullptr, nullptr,
                                                   nullptr, nullptr);
}

} // namespace

void deliver_event(AppCore& app, std::optional<std::string_view> target_label, std::string_view event,
                   const Json& payload)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    std::vector<std::shared_ptr<WindowCore>> windows;
    {
        std::lock_guard lock(app.windows_mutex);
        // The copied shared pointers keep each WindowCore valid through the loop without holding
        // the lock.
        windows = app.windows;
    }
    std::string payload_text;
    bool payload_ready = false;
    for (auto& window : windows) {
        if (!window->alive.load() || !window->webview)
            continue;
        if (target_label && window->label != *target_label)
            continue;
        auto [first, last] = window->page_listeners.equal_range(event);
        if (first == last)
            continue;
        // Serialized at the first window that listens and reused for the rest, so an event without
        // page listeners costs no serialization.
        if (!payload_ready) {
            payload_text = to_compact_json(payload);
            payload_ready = true;
        }
        // The main-world API calls exactly the listeners named here.
        std::string detail = "{\"event\":";
        append_json_string(detail, event);
        detail += ",\"ids\":[";
        // For event "tick", ids 3 and 7 and payload {"n":1}, the text becomes
        // {"event":"tick","ids":[3,7],"payload":{"n":1}}.
        for (auto it = first; it != last; ++it) {
            if (it != first)
                detail += ',';
            detail += std::to_string(it->second);
        }
        detail += "],\"payload\":";
        detail += payload_text;
        detail += '}';
        run_delivery(window->webview, detail);
    }

    // Handlers are copied out and run after the lock is released, so one that takes
    // listeners_mutex itself doesn't deadlock. The target label doesn't filter them.
    std::vector<std::function<void(const Json&)>> handlers;
    {
        std::lock_guard lock(app.listeners_mutex);
        for (auto& [id, listener] : app.native_listeners) {
            if (listener.event == event)
                handlers.push_back(listener.handler);
        }
    }
    for (auto& handler : handlers) {
        // A std::exception from one handler is logged, and the remaining handlers still run.
        try {
            handler(payload);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "event listener for %.*s failed: %s\n", static_cast<int>(event.size()),
                         event.data(), e.what());
        }
    }
}

} // namespace detail

} // namespace framework
