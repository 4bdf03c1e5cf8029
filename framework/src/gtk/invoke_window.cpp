// The calling window of an invoke. It lives with the windows because framework_core, which holds
// the rest of Invoke, does not link the GTK side.
#include "framework/invoke.hpp"

namespace framework {

Result<Window> Invoke::window() const
{
    // One window per webview: the webview has a window of its own exactly while it is alive.
    if (!m_webview.is_alive())
        return fail("the calling webview has no window");
    return m_webview.window();
}

} // namespace framework
