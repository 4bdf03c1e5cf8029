#pragma once

#include <framework/invoke.hpp>
#include <framework/window.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Async bodies: run on the async runtime with the call moved in; they answer it themselves.
void kovra_window_ctl(framework::Invoke call);
void kovra_open_window(framework::Invoke call);
// Sync: runs on the main thread and answers before it returns.
void kovra_open_app_window(framework::Invoke& call);

// The label of a panel window: only ASCII letters, digits, '_' and '-' of `requested`, at most 48
// of them; "kovra-game" when none is given or nothing is kept.
std::string panel_window_label(const std::optional<std::string>& requested);

// Sizes in logical pixels: the requested value or the default, kept within [low, high].
double clamp_dimension(std::optional<double> requested, double fallback, double low, double high);

// The one init script of a panel window: the page address global (the serialized built-in start
// address as a string literal), then the page script.
std::string panel_init_script(std::string_view serialized_start_address);

} // namespace shell
