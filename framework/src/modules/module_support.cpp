/*
 * Turns a handler's outcome into one resolve or reject of the call, and finds the window the call
 * is about. Handlers pass argument and lookup errors straight to the answer helper, so a failure
 * reaches the page as plain text.
 */
#include "module_support.hpp"

#include "framework/app.hpp"

#include <string>
#include <utility>

namespace framework::modules {

bool answer(Invoke& call, Result<Json> result)
{
    if (result)
        call.resolver().resolve(std::move(*result));
    else
        call.resolver().reject(std::move(result.error().message));
    return true;
}

std::string unavailable_text(std::string_view full_name)
{
    return std::string(full_name) + " is not available in this shell";
}

Result<Window> target_window(const Invoke& call)
{
    auto label = arg_opt_text(call, "label");
    if (!label)
        return std::unexpected(label.error());
    if (!*label)
        return window_of(call);
    auto window = app_of(call).get_window(**label);
    // A window that was found but is no longer alive gets the same answer as an unknown label.
    if (!window || !window->is_alive())
        return fail("window not found");
    return *window;
}

Json size_json(long long width, long long height)
{
    Json out = Json::object();
    out["width"] = width;
    out["height"] = height;
    return out;
}

Json position_json(long long x, long long y)
{
    Json out = Json::object();
    out["x"] = x;
    out["y"] = y;
    return out;
}

} // namespace framework::modules
