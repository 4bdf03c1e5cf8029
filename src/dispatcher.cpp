#include "dispatcher.hpp"

#include "gate_commands.hpp"
#include "own_page.hpp"
#include "signin_commands.hpp"
#include "tts_commands.hpp"
#include "update_commands.hpp"
#include "window_commands.hpp"

#include <framework/runtime.hpp>

#include <memory>
#include <string_view>
#include <utility>

namespace shell {

namespace {

using framework::Invoke;

// Moves the call into a detached task on the async runtime, where `body` takes it over and
// answers it. The runtime holds tasks in copyable functions, so the move-only call travels in a
// shared holder; a task dropped before it ran drops the call, whose resolver then rejects it.
template <class Body>
void spawn_with_call(Invoke& call, Body body)
{
    auto owned = std::make_shared<Invoke>(std::move(call));
    framework::runtime::spawn([owned, body]() { body(std::move(*owned)); });
}

// One row per handled command. The own-page decision is taken in these routes, as the call
// arrives on the main thread, and handed to the bodies that need it: a task that ran later could
// see a page that has navigated since it called.
void route_gate(Invoke& call) { kovra_gate_open(call, is_own_page(call)); }
void route_app_ready(Invoke& call) { kovra_app_ready(call, is_own_page(call)); }
void route_window_ctl(Invoke& call)
{
    spawn_with_call(call, [](Invoke c) { kovra_window_ctl(std::move(c)); });
}
void route_open_window(Invoke& call)
{
    spawn_with_call(call, [](Invoke c) { kovra_open_window(std::move(c)); });
}
void route_update_begin(Invoke& call) { kovra_update_begin(call, is_own_page(call)); }
void route_update_chunk(Invoke& call) { kovra_update_chunk(call, is_own_page(call)); }
void route_update_install(Invoke& call) { kovra_update_install(call, is_own_page(call)); }
void route_signin_state(Invoke& call)
{
    bool own_page = is_own_page(call);
    kovra_signin_state(std::move(call), own_page);
}
void route_signin_mint(Invoke& call)
{
    bool own_page = is_own_page(call);
    spawn_with_call(call, [own_page](Invoke c) { kovra_signin_mint(std::move(c), own_page); });
}
void route_signin_share(Invoke& call)
{
    bool own_page = is_own_page(call);
    spawn_with_call(call, [own_page](Invoke c) { kovra_signin_share(std::move(c), own_page); });
}
void route_signin_forget(Invoke& call)
{
    spawn_with_call(call, [](Invoke c) { kovra_signin_forget(std::move(c)); });
}
void route_signin_forget_here(Invoke& call)
{
    bool own_page = is_own_page(call);
    spawn_with_call(call, [own_page](Invoke c) { kovra_signin_forget_here(std::move(c), own_page); });
}

struct Route {
    std::string_view name;
    void (*run)(Invoke& call);
};

// Ordered by name length, so the matcher can stop at the first longer name.
constexpr Route kRoutes[] = {
    { "tts_stop", tts_stop },
    { "tts_speak", tts_speak },
    { "tts_available", tts_available },
    { "kovra_gate_open", route_gate },
    { "kovra_gate_show", route_gate },
    { "kovra_app_ready", route_app_ready },
    { "kovra_window_ctl", route_window_ctl },
    { "kovra_open_window", route_open_window },
    { "kovra_signin_mint", route_signin_mint },
    { "kovra_update_begin", route_update_begin },
    { "kovra_update_chunk", route_update_chunk },
    { "kovra_signin_state", route_signin_state },
    { "kovra_signin_share", route_signin_share },
    { "kovra_signin_forget", route_signin_forget },
    { "kovra_update_install", route_update_install },
    { "kovra_open_app_window", kovra_open_app_window },
    { "kovra_signin_forget_here", route_signin_forget_here },
};

constexpr bool ordered_by_length()
{
    for (std::size_t i = 1; i < std::size(kRoutes); ++i)
        if (kRoutes[i - 1].name.size() > kRoutes[i].name.size())
            return false;
    return true;
}
static_assert(ordered_by_length());

// The route of `name`, or none. Exact matching: the byte length first, then the bytes; no
// prefixes, no case folding.
const Route* find_route(std::string_view name)
{
    for (const auto& route : kRoutes) {
        if (route.name.size() > name.size())
            return nullptr;
        if (route.name.size() == name.size() && route.name == name)
            return &route;
    }
    return nullptr;
}

} // namespace

bool handles_command(std::string_view name) { return find_route(name) != nullptr; }

bool dispatch_command(Invoke& call)
{
    // Every other name, the granted kito_* commands included, is left for the framework to reject.
    const Route* route = find_route(call.command());
    if (!route)
        return false;
    route->run(call);
    return true;
}

} // namespace shell
