#include "command_table.hpp"

#include "gate_commands.hpp"
#include "signin_commands.hpp"
#include "tts_commands.hpp"
#include "update_commands.hpp"
#include "window_commands.hpp"

#include <access_tables.hpp>

#include <algorithm>

namespace shell {

namespace {

constexpr std::string_view kGateRefusal = "gate: not the application's own page";
constexpr std::string_view kReadyRefusal = "ready: not the application's own page";
// The sign-in and update commands answer a foreign page with a bare "no".
constexpr std::string_view kNo = "no";

using enum RunsOn;
using enum Callers;

// Adding a command: one row here, in name order, its name in the access tables' own list, and its
// body.
constexpr Command COMMANDS[] = {
    { "kito_devtools", Main, AnyGrantedPage, {}, nullptr },
    { "kito_private_window", Main, AnyGrantedPage, {}, nullptr },
    { "kito_set_options", Main, AnyGrantedPage, {}, nullptr },
    { "kovra_app_ready", Main, OwnPage, kReadyRefusal, kovra_app_ready },
    { "kovra_gate_open", Main, OwnPage, kGateRefusal, kovra_gate_show },
    { "kovra_gate_show", Main, OwnPage, kGateRefusal, kovra_gate_show },
    { "kovra_open_app_window", Main, AnyGrantedPage, {}, kovra_open_app_window },
    { "kovra_open_window", Worker, AnyGrantedPage, {}, kovra_open_window },
    { "kovra_signin_forget", Blocking, AnyGrantedPage, {}, kovra_signin_forget },
    { "kovra_signin_forget_here", Blocking, OwnPage, kNo, kovra_signin_forget_here },
    { "kovra_signin_mint", Blocking, OwnPage, kNo, kovra_signin_mint },
    { "kovra_signin_share", Blocking, OwnPage, kNo, kovra_signin_share },
    { "kovra_signin_state", Blocking, OwnPage, kNo, kovra_signin_state },
    { "kovra_update_begin", Main, OwnPage, kNo, kovra_update_begin },
    { "kovra_update_chunk", Main, OwnPage, kNo, kovra_update_chunk },
    { "kovra_update_install", Main, OwnPage, kNo, kovra_update_install },
    { "kovra_window_ctl", Worker, AnyGrantedPage, {}, kovra_window_ctl },
    { "tts_available", Main, AnyGrantedPage, {}, tts_available },
    { "tts_speak", Main, AnyGrantedPage, {}, tts_speak },
    { "tts_stop", Main, AnyGrantedPage, {}, tts_stop },
};

// The table names exactly the access tables' own commands, in the same (ascending) order, so a
// command cannot be granted without a row or have a row without a grant.
constexpr bool same_names_as_access_tables()
{
    if (std::size(COMMANDS) != config::OWN_COMMANDS.size())
        return false;
    for (std::size_t i = 0; i < std::size(COMMANDS); ++i)
        if (COMMANDS[i].name != config::OWN_COMMANDS[i].name)
            return false;
    return true;
}
static_assert(same_names_as_access_tables(),
              "the command table and the access tables' own commands must name the same commands in the same order");

// An own-page row says how it refuses; a row open to every granted page has nothing to refuse,
// and a name without a body refuses nobody itself.
constexpr bool refusals_match_callers()
{
    for (const auto& row : COMMANDS) {
        if ((row.callers == OwnPage) == row.refusal.empty())
            return false;
        if (!row.body && row.callers == OwnPage)
            return false;
    }
    return true;
}
static_assert(refusals_match_callers(), "every own-page row, and only those, carries a refusal text");

} // namespace

std::span<const Command> command_table() { return COMMANDS; }

const Command* find_command(std::string_view name)
{
    const auto* end = std::end(COMMANDS);
    const auto* row = std::lower_bound(std::begin(COMMANDS), end, name,
                                       [](const Command& c, std::string_view n) { return c.name < n; });
    return row != end && row->name == name ? row : nullptr;
}

} // namespace shell
