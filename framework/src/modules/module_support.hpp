#pragma once

// Shared pieces of the built-in module handlers. Private to the modules.

#include "framework/app.hpp"
#include "framework/caller.hpp"
#include "framework/invoke.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::modules {

// Each module registers its command handler with the builder. A handler returns false for a
// command its module does not implement; otherwise the call has been answered exactly once.
// Main thread.
void register_app_module(Builder& builder);
void register_event_module(Builder& builder);
void register_window_module(Builder& builder);
void register_webview_module(Builder& builder);
void register_path_module(Builder& builder);
// The modules this shell carries only as names (menu, tray, image, resources): every command of
// theirs is answered with the fixed refusal; names outside their command lists give false.
void register_unavailable_modules(Builder& builder);

// Answers the call with the value or the error text. Always returns true, so handlers can end
// with `return answer(call, ...)`.
bool answer(Invoke& call, Result<Json> result);

// The refusal of a command this shell does not carry: "<full name> is not available in this
// shell", as in "plugin:menu|new is not available in this shell".
std::string unavailable_text(std::string_view full_name);

// The window a call is about: the one named by the optional "label" argument, or else the
// calling window. Errors: the argument helper's text for a "label" that is not a string,
// "window not found" for a label no window carries, and the call's own error when the calling
// webview has no window. Main thread.
Result<Window> target_window(const Invoke& call);

// {"width": w, "height": h} and {"x": x, "y": y}, the shapes of sizes and positions.
Json size_json(long long width, long long height);
Json position_json(long long x, long long y);

} // namespace framework::modules
