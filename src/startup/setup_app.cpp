#include "startup/setup_app.hpp"

#include "signin/shared_signin.hpp"
#include "update/update_slot.hpp"
#include "windows/init_script.hpp"
#include "windows/page_script.hpp"
#include "windows/permission_policy.hpp"

#include <framework/main_loop.hpp>
#include <framework/url.hpp>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <future>
#include <memory>
#include <string>

namespace shell {

namespace {

[[noreturn]] void fatal(const char* message)
{
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

// Lets the panel use the camera, microphone and WebRTC; whether a page may actually use them is
// the permission policy's decision.
void enable_media(WebKitWebView* webview)
{
    WebKitSettings* settings = webkit_web_view_get_settings(webview);
    if (!settings)
        return;
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
}

} // namespace

framework::Result<void> setup_app(framework::App& app, LaunchSettings settings)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    app.manage(std::make_shared<UpdateSlot>());

    // Read once: the start-up sign-in and the sign-out watch go together.
    const bool shared_signin = shared_signin_enabled();
    // The start-up sign-in runs on a thread of its own while the window and its webview are
    // built here; the window loads nothing, and is not shown, until the sign-in has decided.
    std::future<std::expected<std::string, StartFailure>> signin;
    if (shared_signin)
        signin = start_shared_signin_async(std::string(settings.start_address));
    else
        std::fputs("[kovra-signin] start: off\n", stderr);

    framework::WindowSettings window_settings;
    window_settings.label = "main";
    window_settings.defer_load = true;
    window_settings.title = std::move(settings.display_name);
    window_settings.inner_size = { 1280, 800 };
    window_settings.min_inner_size = framework::LogicalSize { 480, 360 };
    window_settings.maximized = true;
    // Shown below, right after its first load has started (see WindowSettings::defer_load).
    window_settings.visible = false;
    // The globals carry the start address even when the window first loads the hand-off address.
    window_settings.init_script = build_init_script(settings.start_address, settings.boot_language, page_script_text());
    window_settings.drag_drop_handler = false;

    auto window = app.build_window(std::move(window_settings));
    if (!window)
        return std::unexpected(window.error()); // the sign-in's future waits for it to end

    // Both hooks are queued to the main loop; the media settings are applied first, so a page that
    // asks at once meets the policy with media already on. Failing to queue leaves the window
    // without the hook, which is acceptable: it only means media or permissions stay off.
    auto webview = window->webview();
    (void)webview.with_native_webview(enable_media);
    (void)webview.with_native_webview(
        [host = permission_host(settings.start_address)](WebKitWebView* native) mutable {
            connect_permission_request(native, std::move(host));
        });

    std::string window_address(settings.start_address);
    if (shared_signin) {
        // A failed start-up sign-in has logged its reason; the window then opens on the start
        // address and the page signs in by itself.
        if (auto handoff = signin.get())
            window_address = std::move(*handoff);
    }
    auto parsed = framework::Url::parse(window_address);
    if (!parsed)
        fatal("invalid start address");
    if (auto loaded = webview.navigate(parsed->href()); !loaded)
        return std::unexpected(loaded.error());
    (void)window->show();
    (void)window->set_focus();

    // Only now: the sign-out watch compares the marker with the stamp the sign-in has just taken.
    if (shared_signin)
        start_signout_watch(*window, std::string(settings.start_address));
    return {};
}

} // namespace shell
