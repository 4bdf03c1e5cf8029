#pragma once

// Running script in a webview of a program built on the framework, from a thread of that program
// other than the main one (a test scenario or benchmark thread), and waiting for its result.
// Header-only: the programs that use it link the framework; test_support itself does not.

#include <framework/json.hpp>
#include <framework/result.hpp>
#include <framework/window.hpp>

#include <webkit2/webkit2.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace test_support {

namespace detail {

struct PageScriptWait {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<framework::Result<framework::Json>> outcome;
};

inline void on_page_script_done(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<std::shared_ptr<PageScriptWait>> wait(static_cast<std::shared_ptr<PageScriptWait>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    framework::Result<framework::Json> outcome;
    if (!value) {
        outcome = framework::fail(error ? error->message : "script failed");
        if (error)
            g_error_free(error);
    } else {
        gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        outcome = text ? framework::parse_json(text) : framework::Result<framework::Json>(framework::Json());
        g_free(text);
        g_object_unref(value);
    }
    std::lock_guard lock((*wait)->mutex);
    (*wait)->outcome = std::move(outcome);
    (*wait)->cv.notify_all();
}

} // namespace detail

// Runs `body` as the body of an async function in the page's own world and gives its result as
// JSON (null for undefined). Errors: "gone" when the webview no longer exists, "script timed out"
// after `timeout`, and the script's own error when it threw or its promise was rejected. Must not
// be called on the main thread, which runs the script meanwhile.
inline framework::Result<framework::Json> run_page_script(const framework::Webview& webview, std::string body,
                                                          std::chrono::milliseconds timeout)
{
    auto wait = std::make_shared<detail::PageScriptWait>();
    bool queued = webview.with_native_webview([wait, body = std::move(body)](WebKitWebView* view) {
        webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       detail::on_page_script_done,
                                                       new std::shared_ptr<detail::PageScriptWait>(wait));
    });
    if (!queued)
        return framework::fail("gone");
    std::unique_lock lock(wait->mutex);
    if (!wait->cv.wait_for(lock, timeout, [&] { return wait->outcome.has_value(); }))
        return framework::fail("script timed out");
    return std::move(*wait->outcome);
}

} // namespace test_support
