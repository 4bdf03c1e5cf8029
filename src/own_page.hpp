#pragma once

#include <framework/invoke.hpp>

namespace shell {

// Whether a call comes from the application's own panel page in the main window: the window label
// is exactly "main", and both the address stamped on the call and the webview's current address
// are https on the host of BUILTIN_START_ADDRESS. Decided when the call arrives, before any task
// runs, so a page cannot call and then navigate the window to pass a later test.
// Main thread (it asks the webview for its address).
bool is_own_page(const framework::Invoke& call);

} // namespace shell
