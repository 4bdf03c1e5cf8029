// The calling window and webview of an invoke, from the caller the IPC transport stamped on it.
#include "framework/caller.hpp"

#include "app_core.hpp"

namespace framework {

namespace {

std::shared_ptr<detail::WindowCore> window_core(const Invoke& call)
{
    return std::dynamic_pointer_cast<detail::WindowCore>(call.caller());
}

} // namespace

App app_of(const Invoke& call)
{
    if (auto window = window_core(call)) {
        if (auto app = window->app.lock())
            return App(std::move(app));
    }
    return App(detail::current_app());
}

Webview webview_of(const Invoke& call)
{
    return Webview(window_core(call));
}

Result<Window> window_of(const Invoke& call)
{
    // One window per webview: the webview has a window of its own exactly while it is alive.
    Webview webview = webview_of(call);
    if (!webview.core() || !webview.is_alive())
        return fail("the calling webview has no window");
    return webview.window();
}

} // namespace framework
