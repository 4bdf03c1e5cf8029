/*
 * Answers two commands from a page by the same steps: find the calling window, let the caller
 * object admit or refuse the call, then resolve with null; one of them also shows the window
 * before resolving.
 */
#include "windows/main_window_commands.hpp"

#include <framework/caller.hpp>

namespace shell {

void kovra_gate_show(framework::Invoke& call, Caller caller)
{
    auto& resolver = call.resolver();
    auto window = framework::window_of(call);
    if (!window)
        return resolver.reject(window.error().message);
    if (!caller.admit(resolver))
        return;
    if (auto shown = window->show(); !shown)
        return resolver.reject(shown.error().message);
    resolver.resolve(nullptr);
}

void kovra_app_ready(framework::Invoke& call, Caller caller)
{
    auto& resolver = call.resolver();
    auto window = framework::window_of(call);
    if (!window)
        return resolver.reject(window.error().message);
    if (!caller.admit(resolver))
        return;
    resolver.resolve(nullptr);
}

} // namespace shell
