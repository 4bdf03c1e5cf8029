#include "gate_commands.hpp"

#include <framework/caller.hpp>

namespace shell {

void kovra_gate_open(framework::Invoke& call, bool own_page)
{
    auto& resolver = call.resolver();
    auto window = framework::window_of(call);
    if (!window)
        return resolver.reject(window.error().message);
    if (!own_page)
        return resolver.reject("gate: not the application's own page");
    if (auto shown = window->show(); !shown)
        return resolver.reject(shown.error().message);
    resolver.resolve(nullptr);
}

void kovra_app_ready(framework::Invoke& call, bool own_page)
{
    auto& resolver = call.resolver();
    auto window = framework::window_of(call);
    if (!window)
        return resolver.reject(window.error().message);
    if (!own_page)
        return resolver.reject("ready: not the application's own page");
    resolver.resolve(nullptr);
}

} // namespace shell
