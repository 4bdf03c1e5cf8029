#pragma once

#include <framework/invoke.hpp>

#include <optional>
#include <string_view>

namespace shell {

// Whether a call comes from the application's own panel page in the main window: the window label
// is exactly "main", and both the address stamped on the call and the webview's current address
// are https on the host of BUILTIN_START_ADDRESS. Decided when the call arrives, before any task
// runs, so a page cannot call and then navigate the window to pass a later test.
// Main thread (it asks the webview for its address).
bool is_own_page(const framework::Invoke& call);

// The decision behind is_own_page, on plain values: `window_label` of the calling window,
// `stamped_address` the calling document's address as the framework stamped it on the call, and
// `current_address` the webview's current address (none when the webview could not report one).
// Both addresses must parse, have the scheme "https" and the host of BUILTIN_START_ADDRESS as the
// URL parser normalises it; port, path, query and fragment are not compared. Pure; any thread.
bool is_own_page_for(std::string_view window_label, std::string_view stamped_address,
                     std::optional<std::string_view> current_address);

} // namespace shell
