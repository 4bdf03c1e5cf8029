#pragma once

#include "framework/access.hpp"

#include <span>
#include <string_view>

// The command access tables: which windows and pages may invoke which commands.
namespace config {

// The window labels that may call commands: the main window, battle windows and private windows.
inline constexpr std::string_view WINDOW_PATTERNS[] = { "main", "kovra-battle-*", "private-*" };

// The program's own commands (the dispatcher's and the three granted without a handler), in
// ascending byte order.
std::span<const std::string_view> own_commands();

// The tables handed to the framework: 11 manifests ("__app-acl__", "core" and the nine module
// manifests), 112 allowed commands with the same four grants each, nothing denied, and the own
// manifest flag set. Static data built at compile time (the manifest list is assembled once, on
// first use); any thread.
framework::AccessTables access_tables();

} // namespace config
