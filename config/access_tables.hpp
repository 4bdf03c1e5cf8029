#pragma once

#include "framework/access.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

// The command access tables: which windows and pages may invoke which commands. The framework's
// part is fixed here; the program's own commands come from the shell's command table, which
// instantiates access_tables with it.
namespace config {

// The window labels that may call commands: the main window, battle windows and private windows.
inline constexpr std::string_view WINDOW_PATTERNS[] = { "main", "kovra-battle-*", "private-*" };

namespace tables_detail {

using framework::CommandEntry;
using framework::CommandGrant;

// The four grants every allowed command carries, in this order: local content, then the platform's
// origin, the named sub-domain and any sub-domain of the platform's domain over HTTPS, each for the
// windows of WINDOW_PATTERNS. Static data.
extern const std::array<CommandGrant, 4> GRANTS;

// The framework commands that pages may call: exactly those of the module default sets, in
// ascending byte order.
inline constexpr std::string_view FRAMEWORK_COMMANDS[] = {
    "plugin:app|bundle_type",
    "plugin:app|framework_version",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
};

// Every granted command, the program's own (`Own`, a constexpr array of rows with a `name`, in
// ascending byte order) and the framework's, merged into one table in ascending byte order of the
// name, each with the four grants.
template <const auto& Own>
inline constexpr auto allowed = [] {
    std::array<CommandEntry, Own.size() + std::size(FRAMEWORK_COMMANDS)> out {};
    std::size_t own = 0, framework = 0;
    for (auto& entry : out) {
        bool take_own = own < Own.size()
            && (framework == std::size(FRAMEWORK_COMMANDS) || Own[own].name < FRAMEWORK_COMMANDS[framework]);
        entry = CommandEntry { take_own ? Own[own++].name : FRAMEWORK_COMMANDS[framework++], GRANTS };
    }
    return out;
}();

inline constexpr std::size_t MANIFEST_COUNT = 11;

// The manifests in key order: "__app-acl__" with `own_rules`, "core" and the framework's module
// manifests. `own_rules` must outlive the result. Any thread.
std::array<framework::PermissionManifest, MANIFEST_COUNT> manifests(std::span<const framework::PermissionRule> own_rules);

} // namespace tables_detail

// The tables handed to the framework for a program whose own commands are `Own` (a constexpr array
// of rows with a `name`, in ascending byte order, with static storage): the manifests in key order,
// the own manifest "__app-acl__" with an allow-/deny- pair per own command and no default set,
// every own command and every command of the module default sets allowed with the same four grants
// each, nothing denied, and the own manifest flag set. Static data built at compile time (the
// manifest list is assembled once, on first use); any thread.
template <const auto& Own>
framework::AccessTables access_tables()
{
    constexpr auto& own_rules = framework::acl::permission_rules<Own>;
    static_assert(framework::acl::names_ascending(Own), "own command names must be ascending and unique");
    static_assert(framework::acl::rules_are_unique(own_rules), "two own commands share a permission");
    static_assert(framework::acl::names_ascending(tables_detail::allowed<Own>),
                  "allowed names must be ascending and unique");
    static const auto manifests = tables_detail::manifests(own_rules);
    framework::AccessTables tables;
    tables.manifests = manifests;
    tables.allowed = tables_detail::allowed<Own>;
    tables.has_own_manifest = true;
    return tables;
}

// The framework commands that pages may call: those of the module default sets, in ascending byte
// order. Static data; any thread.
inline std::span<const std::string_view> granted_framework_commands() { return tables_detail::FRAMEWORK_COMMANDS; }

} // namespace config
