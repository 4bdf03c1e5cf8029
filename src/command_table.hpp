#pragma once

#include "command.hpp"
#include "signin/signin_commands.hpp"
#include "speech/tts_commands.hpp"
#include "update/update_commands.hpp"
#include "windows/main_window_commands.hpp"
#include "windows/window_commands.hpp"

#include <framework/access.hpp>

#include <array>
#include <string_view>

namespace shell {

namespace command_texts {
inline constexpr std::string_view kGateRefusal = "gate: not the application's own page";
inline constexpr std::string_view kReadyRefusal = "ready: not the application's own page";
// The sign-in and update commands answer a foreign page with a bare "no".
inline constexpr std::string_view kNo = "no";
} // namespace command_texts

// Every own command of the program, one row each, in ascending byte order of the name. The
// dispatcher routes by it and the access tables grant exactly these names, so adding a command is
// a row here and its body. The `kito_` names are granted but run nowhere: the framework answers
// them as unknown commands. Static data; any thread.
inline constexpr auto COMMANDS = [] {
    using enum RunsOn;
    using enum Callers;
    using namespace command_texts;
    return std::to_array<Command>({
        { "kito_devtools", Nowhere, AnyGrantedPage, {}, nullptr },
        { "kito_private_window", Nowhere, AnyGrantedPage, {}, nullptr },
        { "kito_set_options", Nowhere, AnyGrantedPage, {}, nullptr },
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
    });
}();

// The row of exactly `name` (byte for byte, case-sensitive, no prefixes), or nullptr. Any thread.
const Command* find_command(std::string_view name);

// The access tables for COMMANDS: the framework's manifests and granted commands, with the own
// manifest and the own grants made from the table. Static data; any thread.
framework::AccessTables access_tables();

} // namespace shell
