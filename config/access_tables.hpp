#pragma once

#include "framework/access.hpp"

#include <array>
#include <span>
#include <string_view>

// The command access tables: which windows and pages may invoke which commands.
namespace config {

// The window labels that may call commands: the main window, battle windows and private windows.
inline constexpr std::string_view WINDOW_PATTERNS[] = { "main", "kovra-battle-*", "private-*" };

// One of the program's own commands as its manifest "__app-acl__" grants it.
struct OwnCommand {
    std::string_view name;
};

// The program's own commands, in ascending byte order: the dispatcher's, and the `kito_`
// names that are granted but have no body. The shell's command table is checked against this list
// when it is built, name by name, so the two cannot drift apart.
inline constexpr auto OWN_COMMANDS = std::to_array<OwnCommand>({
    { "kito_devtools" },
    { "kito_private_window" },
    { "kito_set_options" },
    { "kovra_app_ready" },
    { "kovra_gate_open" },
    { "kovra_gate_show" },
    { "kovra_open_app_window" },
    { "kovra_open_window" },
    { "kovra_signin_forget" },
    { "kovra_signin_forget_here" },
    { "kovra_signin_mint" },
    { "kovra_signin_share" },
    { "kovra_signin_state" },
    { "kovra_update_begin" },
    { "kovra_update_chunk" },
    { "kovra_update_install" },
    { "kovra_window_ctl" },
    { "tts_available" },
    { "tts_speak" },
    { "tts_stop" },
});

// The names of OWN_COMMANDS, in the same order. Static data; any thread.
std::span<const std::string_view> own_commands();

// The tables handed to the framework: the manifests in key order ("__app-acl__", "core" and the
// framework's module manifests), every own command and every command of the module default sets
// allowed with the same four grants each, nothing denied, and the own manifest flag set. Static
// data built at compile time (the manifest list is assembled once, on first use); any thread.
framework::AccessTables access_tables();

} // namespace config
