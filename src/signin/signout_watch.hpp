#pragma once

#include <framework/window.hpp>

#include <string>
#include <string_view>

namespace shell {

// What the watcher thread and the focus handler each hold: handles of the main window and its
// webview, and the address shown after a sign-out elsewhere (the start address, never the
// hand-off address). Destroying it releases the handles; the native objects are not kept alive.
struct SignoutWatchState {
    framework::Webview webview;
    framework::Window window;
    std::string wall_address;
};

// Compares the sign-out marker with last_seen_signout. When the marker has moved past it: takes
// the new value as seen, logs the "signed out elsewhere" line, clears all browsing data and then
// navigates `webview` to `wall_address`; gives whether the navigation was dispatched (on the main
// thread, where the clear cannot be waited for, the navigation follows the clear's completion and
// the answer is whether the webview is still alive). Otherwise, or when the wall address does not
// parse, gives whether the webview's current address can still be read: false once it is gone.
// Any thread; off the main thread it blocks for the clear and the navigation.
bool check_signed_out_elsewhere(const framework::Webview& webview, std::string_view wall_address);

// The watcher thread's body: every 1.5 s (the first time 1.5 s after it starts) runs the check,
// and ends, destroying `state`, as soon as the check gives false. Own thread only.
void signout_watch(SignoutWatchState state);

// The main window's window-event handler: on focus gained runs the check and ignores its answer;
// every other event is ignored. Main thread.
void on_main_window_event(const SignoutWatchState& state, const framework::Window& window,
                          const framework::WindowEvent& event);

} // namespace shell
