#pragma once

#include "command.hpp"

#include <framework/invoke.hpp>
#include <framework/window.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// kovra_window_ctl and kovra_open_window run on the worker pool and answer there; the window
// operations they ask for reach the main thread through the window handles.
void kovra_window_ctl(framework::Invoke& call, Caller caller);
void kovra_open_window(framework::Invoke& call, Caller caller);
// kovra_open_app_window: main thread; answers before it returns.
void kovra_open_app_window(framework::Invoke& call, Caller caller);

// The label of a panel window: only ASCII letters, digits, '_' and '-' of `requested`, at most 48
// of them; "kovra-game" when none is given or nothing is kept.
std::string panel_window_label(const std::optional<std::string>& requested);

// The one init script of a panel window: the page address global (the serialized built-in start
// address as a string literal), then the page script.
std::string panel_init_script(std::string_view serialized_start_address);

} // namespace shell
