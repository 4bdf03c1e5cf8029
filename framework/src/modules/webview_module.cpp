// The webview module's queries and the developer-tools toggle. Each window of the framework holds
// one webview with the window's label, so webviews are found by their window's label.
#include "framework/app.hpp"
#include "module_support.hpp"
#include "window_geometry.hpp"

#include <webkit2/webkit2.h>

namespace framework::modules {

namespace {

// The webview a call is about: the one labelled by the optional "label" argument, or the caller.
Result<WebKitWebView*> target_webview(const Invoke& call)
{
    auto label = arg_opt_text(call, "label");
    if (!label)
        return std::unexpected(label.error());
    WebKitWebView* native = nullptr;
    if (*label) {
        auto window = app_of(call).get_window(**label);
        if (window)
            native = window->webview().native_webview();
    } else {
        native = webview_of(call).native_webview();
    }
    if (!native)
        return fail("webview not found");
    return native;
}

#if defined(FRAMEWORK_DEVTOOLS)
void toggle_inspector(WebKitWebView* webview)
{
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview);
    // The inspector has a webview of its own only while it is shown.
    if (webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
}
#endif

} // namespace

// Main thread.
static bool handle_webview_command(std::string_view command, Invoke& call)
{
    if (command == "get_all_webviews") {
        Json labels = Json::array();
        for (const Window& window : app_of(call).windows()) {
            if (window.webview().is_alive())
                labels.push_back(window.webview().label());
        }
        return answer(call, std::move(labels));
    }
    const bool known = command == "webview_position" || command == "webview_size"
        || command == "internal_toggle_devtools";
    if (!known)
        return false;
    auto webview = target_webview(call);
    if (!webview)
        return answer(call, std::unexpected(webview.error()));
    if (command == "webview_position")
        return answer(call, geometry::webview_position(*webview));
    if (command == "webview_size")
        return answer(call, geometry::webview_size(*webview));
    // Builds without developer tools accept the toggle and leave the webview as it is.
#if defined(FRAMEWORK_DEVTOOLS)
    toggle_inspector(*webview);
#endif
    return answer(call, Json());
}

void register_webview_module(Builder& builder)
{
    builder.module("webview", handle_webview_command);
}

} // namespace framework::modules
