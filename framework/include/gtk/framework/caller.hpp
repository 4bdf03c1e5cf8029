#pragma once

// The caller of a command, as windows and webviews: what the IPC transport stamped on an Invoke,
// read back by this layer. Any thread.

#include "framework/app.hpp"
#include "framework/invoke.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

namespace framework {

// The application the call came to. Valid once Builder::run has built it.
App app_of(const Invoke& call);

// The calling webview. For a call that no page made (no caller), a handle without a webview,
// which only core() may be asked.
Webview webview_of(const Invoke& call);

// The calling window; Error when the webview has no window of its own (any more).
Result<Window> window_of(const Invoke& call);

} // namespace framework
