#pragma once

// Shared pieces of the built-in module handlers. Private to the modules.

#include "framework/invoke.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::modules {

// Each returns false for a command its module does not implement; otherwise the call has been
// answered exactly once. Main thread.
bool handle_app_command(std::string_view command, Invoke& call);
bool handle_window_command(std::string_view command, Invoke& call);
bool handle_webview_command(std::string_view command, Invoke& call);
bool handle_path_command(std::string_view command, Invoke& call);
// The modules this shell carries only as names (menu, tray, image, resources): every command of
// theirs is answered with the fixed refusal; names outside their command lists give false.
bool handle_unavailable_command(std::string_view module, std::string_view command, Invoke& call);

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
