/*
 * Holds one constant table of built-in commands and the compile-time lookups over it. Each row
 * ties a module and a command to the name used for invoking it, its two permission identifiers and
 * its place in or out of the default set. A lookup by module cuts a contiguous run out of the
 * table, and a lookup by module and command then searches just that run, so the grouping of rows
 * by module is what makes both correct. The count of default commands walks the whole table
 * instead. Results are views or pointers into the table itself, so nothing is copied or allocated
 * and there is no state to set up first.
 */
#pragma once

// Every command of the framework's built-in modules, with the names that the permission
// manifests and the access tables use. Constant data of the core library, which builds the
// "core:<module>" permission manifests from it; the module handlers of the layer above read it too.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace framework::modules {

// Whether a command belongs to its module's "default" permission set.
enum class InDefaultSet : bool { No, Yes };

// One row of the table, an aggregate filled by position, so the order of these fields must match
// the order of the values in every row: five of them share one type, and swapping two would still
// compile. The views refer to string literals and therefore stay valid for the whole run. The
// table's length is written in its array type: a row added without raising it does not compile,
// while a length larger than the number of rows leaves trailing rows with empty names that are
// outside the default set.
struct ModuleCommand {
    // The grouping key. Rows with the same value must stand next to each other, because
    // module_commands_of takes the first run it meets and stops where the value changes. It is
    // also needed to tell rows apart, since command names repeat between modules: "new" exists in
    // "image", "menu" and "tray", and "close" in "resources" and "window".
    std::string_view module; // "window"
    // Unique only within its module, so a lookup by this name has to give the module too. It is
    // the bare name with underscores, and find_module_command compares against this field, not
    // against the full name or a permission identifier. Passing "plugin:window|inner_size" as the
    // command therefore finds nothing, while "inner_size" with module "window" does.
    std::string_view command; // "inner_size"
    // Made of "plugin:", the module, "|" and the command, and stored ready-made so that readers
    // need not build a string. Because the module is part of it, it is unambiguous where the bare
    // command is not: "plugin:menu|set_icon" and "plugin:tray|set_icon" are different names. It
    // repeats the two fields before it, so renaming a command means changing this text in the same
    // row as well.
    std::string_view full_name; // "plugin:window|inner_size", the name the page invokes
    // Carries no module, so it identifies a command only together with the module field: the
    // "image", "menu" and "tray" rows for "new" all hold "allow-new". Code that collects these
    // identifiers across modules must keep the module beside them, or distinct permissions would
    // fall together. Every underscore is replaced, not just the first, as in "set_as_app_menu",
    // which gives "allow-set-as-app-menu".
    std::string_view allow_permission; // "allow-inner-size"
    // The counterpart of the allow identifier, with the same text after the prefix, so the two
    // must change together when a command is renamed. Each row has one whether or not the command
    // is in the default set: "theme" of "window" is in that set and still has "deny-theme". As
    // with the allow form, the text alone does not say which module it belongs to.
    std::string_view deny_permission; // "deny-inner-size"
    // Left out of a row, this falls back to No, so a forgotten value keeps a command out of the
    // default set instead of granting it; the present rows all spell it out. No does not remove
    // the command or its identifiers from the table, and both lookups still return such a row. The
    // scoped enum makes a row say Yes or No, as a bare true or false would not convert. In "app",
    // for example, "bundle_type" is Yes and "app_hide" is No.
    InDefaultSet in_default_set = InDefaultSet::No;
};

// The modules, in ascending byte order.
inline constexpr std::array<std::string_view, 9> k_module_names = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window",
};

// Sorted by module, then by command (ascending byte order); the permission identifiers are the
// command with every "_" turned into "-", behind "allow-" or "deny-".
inline constexpr std::array<ModuleCommand, 163> k_module_commands = {{
    {"app", "app_hide", "plugin:app|app_hide", "allow-app-hide", "deny-app-hide", InDefaultSet::No},
    {"app", "app_show", "plugin:app|app_show", "allow-app-show", "deny-app-show", InDefaultSet::No},
    {"app", "bundle_type", "plugin:app|bundle_type", "allow-bundle-type", "deny-bundle-type", InDefaultSet::Yes},
    {"app", "default_window_icon", "plugin:app|default_window_icon", "allow-default-window-icon", "deny-default-window-icon", InDefaultSet::No},
    {"app", "fetch_data_store_identifiers", "plugin:app|fetch_data_store_identifiers", "allow-fetch-data-store-identifiers", "deny-fetch-data-store-identifiers", InDefaultSet::No},
    {"app", "framework_version", "plugin:app|framework_version", "allow-framework-version", "deny-framework-version", InDefaultSet::Yes},
    {"app", "identifier", "plugin:app|identifier", "allow-identifier", "deny-identifier", InDefaultSet::Yes},
    {"app", "name", "plugin:app|name", "allow-name", "deny-name", InDefaultSet::Yes},
    {"app", "register_listener", "plugin:app|register_listener", "allow-register-listener", "deny-register-listener", InDefaultSet::Yes},
    {"app", "remove_data_store", "plugin:app|remove_data_store", "allow-remove-data-store", "deny-remove-data-store", InDefaultSet::No},
    {"app", "remove_listener", "plugin:app|remove_listener", "allow-remove-listener", "deny-remove-listener", InDefaultSet::Yes},
    {"app", "set_app_theme", "plugin:app|set_app_theme", "allow-set-app-theme", "deny-set-app-theme", InDefaultSet::No},
    {"app", "set_dock_visibility", "plugin:app|set_dock_visibility", "allow-set-dock-visibility", "deny-set-dock-visibility", InDefaultSet::No},
    {"app", "supports_multiple_windows", "plugin:app|supports_multiple_windows", "allow-supports-multiple-windows", "deny-supports-multiple-windows", InDefaultSet::Yes},
    {"app", "version", "plugin:app|version", "allow-version", "deny-version", InDefaultSet::Yes},
    {"event", "emit", "plugin:event|emit", "allow-emit", "deny-emit", InDefaultSet::Yes},
    {"event", "emit_to", "plugin:event|emit_to", "allow-emit-to", "deny-emit-to", InDefaultSet::Yes},
    {"event", "listen", "plugin:event|listen", "allow-listen", "deny-listen", InDefaultSet::Yes},
    {"event", "unlisten", "plugin:event|unlisten", "allow-unlisten", "deny-unlisten", InDefaultSet::Yes},
    {"image", "from_bytes", "plugin:image|from_bytes", "allow-from-bytes", "deny-from-bytes", InDefaultSet::Yes},
    {"image", "from_path", "plugin:image|from_path", "allow-from-path", "deny-from-path", InDefaultSet::Yes},
    {"image", "new", "plugin:image|new", "allow-new", "deny-new", InDefaultSet::Yes},
    {"image", "rgba", "plugin:image|rgba", "allow-rgba", "deny-rgba", InDefaultSet::Yes},
    {"image", "size", "plugin:image|size", "allow-size", "deny-size", InDefaultSet::Yes},
    {"menu", "append", "plugin:menu|append", "allow-append", "deny-append", InDefaultSet::Yes},
    {"menu", "create_default", "plugin:menu|create_default", "allow-create-default", "deny-create-default", InDefaultSet::Yes},
    {"menu", "get", "plugin:menu|get", "allow-get", "deny-get", InDefaultSet::Yes},
    {"menu", "insert", "plugin:menu|insert", "allow-insert", "deny-insert", InDefaultSet::Yes},
    {"menu", "is_checked", "plugin:menu|is_checked", "allow-is-checked", "deny-is-checked", InDefaultSet::Yes},
    {"menu", "is_enabled", "plugin:menu|is_enabled", "allow-is-enabled", "deny-is-enabled", InDefaultSet::Yes},
    {"menu", "items", "plugin:menu|items", "allow-items", "deny-items", InDefaultSet::Yes},
    {"menu", "new", "plugin:menu|new", "allow-new", "deny-new", InDefaultSet::Yes},
    {"menu", "popup", "plugin:menu|popup", "allow-popup", "deny-popup", InDefaultSet::Yes},
    {"menu", "prepend", "plugin:menu|prepend", "allow-prepend", "deny-prepend", InDefaultSet::Yes},
    {"menu", "remove", "plugin:menu|remove", "allow-remove", "deny-remove", InDefaultSet::Yes},
    {"menu", "remove_at", "plugin:menu|remove_at", "allow-remove-at", "deny-remove-at", InDefaultSet::Yes},
    {"menu", "set_accelerator", "plugin:menu|set_accelerator", "allow-set-accelerator", "deny-set-accelerator", InDefaultSet::Yes},
    {"menu", "set_as_app_menu", "plugin:menu|set_as_app_menu", "allow-set-as-app-menu", "deny-set-as-app-menu", InDefaultSet::Yes},
    {"menu", "set_as_help_menu_for_nsapp", "plugin:menu|set_as_help_menu_for_nsapp", "allow-set-as-help-menu-for-nsapp", "deny-set-as-help-menu-for-nsapp", InDefaultSet::Yes},
    {"menu", "set_as_window_menu", "plugin:menu|set_as_window_menu", "allow-set-as-window-menu", "deny-set-as-window-menu", InDefaultSet::Yes},
    {"menu", "set_as_windows_menu_for_nsapp", "plugin:menu|set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp", "deny-set-as-windows-menu-for-nsapp", InDefaultSet::Yes},
    {"menu", "set_checked", "plugin:menu|set_checked", "allow-set-checked", "deny-set-checked", InDefaultSet::Yes},
    {"menu", "set_enabled", "plugin:menu|set_enabled", "allow-set-enabled", "deny-set-enabled", InDefaultSet::Yes},
    {"menu", "set_icon", "plugin:menu|set_icon", "allow-set-icon", "deny-set-icon", InDefaultSet::Yes},
    {"menu", "set_text", "plugin:menu|set_text", "allow-set-text", "deny-set-text", InDefaultSet::Yes},
    {"menu", "text", "plugin:menu|text", "allow-text", "deny-text", InDefaultSet::Yes},
    {"path", "basename", "plugin:path|basename", "allow-basename", "deny-basename", InDefaultSet::Yes},
    {"path", "dirname", "plugin:path|dirname", "allow-dirname", "deny-dirname", InDefaultSet::Yes},
    {"path", "extname", "plugin:path|extname", "allow-extname", "deny-extname", InDefaultSet::Yes},
    {"path", "is_absolute", "plugin:path|is_absolute", "allow-is-absolute", "deny-is-absolute", InDefaultSet::Yes},
    {"path", "join", "plugin:path|join", "allow-join", "deny-join", InDefaultSet::Yes},
    {"path", "normalize", "plugin:path|normalize", "allow-normalize", "deny-normalize", InDefaultSet::Yes},
    {"path", "resolve", "plugin:path|resolve", "allow-resolve", "deny-resolve", InDefaultSet::Yes},
    {"path", "resolve_directory", "plugin:path|resolve_directory", "allow-resolve-directory", "deny-resolve-directory", InDefaultSet::Yes},
    {"resources", "close", "plugin:resources|close", "allow-close", "deny-close", InDefaultSet::Yes},
    {"tray", "get_by_id", "plugin:tray|get_by_id", "allow-get-by-id", "deny-get-by-id", InDefaultSet::Yes},
    {"tray", "new", "plugin:tray|new", "allow-new", "deny-new", InDefaultSet::Yes},
    {"tray", "remove_by_id", "plugin:tray|remove_by_id", "allow-remove-by-id", "deny-remove-by-id", InDefaultSet::Yes},
    {"tray", "set_icon", "plugin:tray|set_icon", "allow-set-icon", "deny-set-icon", InDefaultSet::Yes},
    {"tray", "set_icon_as_template", "plugin:tray|set_icon_as_template", "allow-set-icon-as-template", "deny-set-icon-as-template", InDefaultSet::Yes},
    {"tray", "set_icon_with_as_template", "plugin:tray|set_icon_with_as_template", "allow-set-icon-with-as-template", "deny-set-icon-with-as-template", InDefaultSet::Yes},
    {"tray", "set_menu", "plugin:tray|set_menu", "allow-set-menu", "deny-set-menu", InDefaultSet::Yes},
    {"tray", "set_show_menu_on_left_click", "plugin:tray|set_show_menu_on_left_click", "allow-set-show-menu-on-left-click", "deny-set-show-menu-on-left-click", InDefaultSet::Yes},
    {"tray", "set_temp_dir_path", "plugin:tray|set_temp_dir_path", "allow-set-temp-dir-path", "deny-set-temp-dir-path", InDefaultSet::Yes},
    {"tray", "set_title", "plugin:tray|set_title", "allow-set-title", "deny-set-title", InDefaultSet::Yes},
    {"tray", "set_tooltip", "plugin:tray|set_tooltip", "allow-set-tooltip", "deny-set-tooltip", InDefaultSet::Yes},
    {"tray", "set_visible", "plugin:tray|set_visible", "allow-set-visible", "deny-set-visible", InDefaultSet::Yes},
    {"webview", "clear_all_browsing_data", "plugin:webview|clear_all_browsing_data", "allow-clear-all-browsing-data", "deny-clear-all-browsing-data", InDefaultSet::No},
    {"webview", "create_webview", "plugin:webview|create_webview", "allow-create-webview", "deny-create-webview", InDefaultSet::No},
    {"webview", "create_webview_window", "plugin:webview|create_webview_window", "allow-create-webview-window", "deny-create-webview-window", InDefaultSet::No},
    {"webview", "get_all_webviews", "plugin:webview|get_all_webviews", "allow-get-all-webviews", "deny-get-all-webviews", InDefaultSet::Yes},
    {"webview", "internal_toggle_devtools", "plugin:webview|internal_toggle_devtools", "allow-internal-toggle-devtools", "deny-internal-toggle-devtools", InDefaultSet::Yes},
    {"webview", "print", "plugin:webview|print", "allow-print", "deny-print", InDefaultSet::No},
    {"webview", "reparent", "plugin:webview|reparent", "allow-reparent", "deny-reparent", InDefaultSet::No},
    {"webview", "set_webview_auto_resize", "plugin:webview|set_webview_auto_resize", "allow-set-webview-auto-resize", "deny-set-webview-auto-resize", InDefaultSet::No},
    {"webview", "set_webview_background_color", "plugin:webview|set_webview_background_color", "allow-set-webview-background-color", "deny-set-webview-background-color", InDefaultSet::No},
    {"webview", "set_webview_focus", "plugin:webview|set_webview_focus", "allow-set-webview-focus", "deny-set-webview-focus", InDefaultSet::No},
    {"webview", "set_webview_position", "plugin:webview|set_webview_position", "allow-set-webview-position", "deny-set-webview-position", InDefaultSet::No},
    {"webview", "set_webview_size", "plugin:webview|set_webview_size", "allow-set-webview-size", "deny-set-webview-size", InDefaultSet::No},
    {"webview", "set_webview_zoom", "plugin:webview|set_webview_zoom", "allow-set-webview-zoom", "deny-set-webview-zoom", InDefaultSet::No},
    {"webview", "webview_close", "plugin:webview|webview_close", "allow-webview-close", "deny-webview-close", InDefaultSet::No},
    {"webview", "webview_hide", "plugin:webview|webview_hide", "allow-webview-hide", "deny-webview-hide", InDefaultSet::No},
    {"webview", "webview_position", "plugin:webview|webview_position", "allow-webview-position", "deny-webview-position", InDefaultSet::Yes},
    {"webview", "webview_show", "plugin:webview|webview_show", "allow-webview-show", "deny-webview-show", InDefaultSet::No},
    {"webview", "webview_size", "plugin:webview|webview_size", "allow-webview-size", "deny-webview-size", InDefaultSet::Yes},
    {"window", "activity_name", "plugin:window|activity_name", "allow-activity-name", "deny-activity-name", InDefaultSet::Yes},
    {"window", "available_monitors", "plugin:window|available_monitors", "allow-available-monitors", "deny-available-monitors", InDefaultSet::Yes},
    {"window", "center", "plugin:window|center", "allow-center", "deny-center", InDefaultSet::No},
    {"window", "close", "plugin:window|close", "allow-close", "deny-close", InDefaultSet::No},
    {"window", "create", "plugin:window|create", "allow-create", "deny-create", InDefaultSet::No},
    {"window", "current_monitor", "plugin:window|current_monitor", "allow-current-monitor", "deny-current-monitor", InDefaultSet::Yes},
    {"window", "cursor_position", "plugin:window|cursor_position", "allow-cursor-position", "deny-cursor-position", InDefaultSet::Yes},
    {"window", "destroy", "plugin:window|destroy", "allow-destroy", "deny-destroy", InDefaultSet::No},
    {"window", "get_all_windows", "plugin:window|get_all_windows", "allow-get-all-windows", "deny-get-all-windows", InDefaultSet::Yes},
    {"window", "hide", "plugin:window|hide", "allow-hide", "deny-hide", InDefaultSet::No},
    {"window", "inner_position", "plugin:window|inner_position", "allow-inner-position", "deny-inner-position", InDefaultSet::Yes},
    {"window", "inner_size", "plugin:window|inner_size", "allow-inner-size", "deny-inner-size", InDefaultSet::Yes},
    {"window", "internal_toggle_maximize", "plugin:window|internal_toggle_maximize", "allow-internal-toggle-maximize", "deny-internal-toggle-maximize", InDefaultSet::Yes},
    {"window", "is_always_on_top", "plugin:window|is_always_on_top", "allow-is-always-on-top", "deny-is-always-on-top", InDefaultSet::Yes},
    {"window", "is_closable", "plugin:window|is_closable", "allow-is-closable", "deny-is-closable", InDefaultSet::Yes},
    {"window", "is_decorated", "plugin:window|is_decorated", "allow-is-decorated", "deny-is-decorated", InDefaultSet::Yes},
    {"window", "is_enabled", "plugin:window|is_enabled", "allow-is-enabled", "deny-is-enabled", InDefaultSet::Yes},
    {"window", "is_focused", "plugin:window|is_focused", "allow-is-focused", "deny-is-focused", InDefaultSet::Yes},
    {"window", "is_fullscreen", "plugin:window|is_fullscreen", "allow-is-fullscreen", "deny-is-fullscreen", InDefaultSet::Yes},
    {"window", "is_maximizable", "plugin:window|is_maximizable", "allow-is-maximizable", "deny-is-maximizable", InDefaultSet::Yes},
    {"window", "is_maximized", "plugin:window|is_maximized", "allow-is-maximized", "deny-is-maximized", InDefaultSet::Yes},
    {"window", "is_minimizable", "plugin:window|is_minimizable", "allow-is-minimizable", "deny-is-minimizable", InDefaultSet::Yes},
    {"window", "is_minimized", "plugin:window|is_minimized", "allow-is-minimized", "deny-is-minimized", InDefaultSet::Yes},
    {"window", "is_resizable", "plugin:window|is_resizable", "allow-is-resizable", "deny-is-resizable", InDefaultSet::Yes},
    {"window", "is_visible", "plugin:window|is_visible", "allow-is-visible", "deny-is-visible", InDefaultSet::Yes},
    {"window", "maximize", "plugin:window|maximize", "allow-maximize", "deny-maximize", InDefaultSet::No},
    {"window", "minimize", "plugin:window|minimize", "allow-minimize", "deny-minimize", InDefaultSet::No},
    {"window", "monitor_from_point", "plugin:window|monitor_from_point", "allow-monitor-from-point", "deny-monitor-from-point", InDefaultSet::Yes},
    {"window", "outer_position", "plugin:window|outer_position", "allow-outer-position", "deny-outer-position", InDefaultSet::Yes},
    {"window", "outer_size", "plugin:window|outer_size", "allow-outer-size", "deny-outer-size", InDefaultSet::Yes},
    {"window", "primary_monitor", "plugin:window|primary_monitor", "allow-primary-monitor", "deny-primary-monitor", InDefaultSet::Yes},
    {"window", "request_user_attention", "plugin:window|request_user_attention", "allow-request-user-attention", "deny-request-user-attention", InDefaultSet::No},
    {"window", "scale_factor", "plugin:window|scale_factor", "allow-scale-factor", "deny-scale-factor", InDefaultSet::Yes},
    {"window", "scene_identifier", "plugin:window|scene_identifier", "allow-scene-identifier", "deny-scene-identifier", InDefaultSet::Yes},
    {"window", "set_always_on_bottom", "plugin:window|set_always_on_bottom", "allow-set-always-on-bottom", "deny-set-always-on-bottom", InDefaultSet::No},
    {"window", "set_always_on_top", "plugin:window|set_always_on_top", "allow-set-always-on-top", "deny-set-always-on-top", InDefaultSet::No},
    {"window", "set_background_color", "plugin:window|set_background_color", "allow-set-background-color", "deny-set-background-color", InDefaultSet::No},
    {"window", "set_badge_count", "plugin:window|set_badge_count", "allow-set-badge-count", "deny-set-badge-count", InDefaultSet::No},
    {"window", "set_badge_label", "plugin:window|set_badge_label", "allow-set-badge-label", "deny-set-badge-label", InDefaultSet::No},
    {"window", "set_closable", "plugin:window|set_closable", "allow-set-closable", "deny-set-closable", InDefaultSet::No},
    {"window", "set_content_protected", "plugin:window|set_content_protected", "allow-set-content-protected", "deny-set-content-protected", InDefaultSet::No},
    {"window", "set_cursor_grab", "plugin:window|set_cursor_grab", "allow-set-cursor-grab", "deny-set-cursor-grab", InDefaultSet::No},
    {"window", "set_cursor_icon", "plugin:window|set_cursor_icon", "allow-set-cursor-icon", "deny-set-cursor-icon", InDefaultSet::No},
    {"window", "set_cursor_position", "plugin:window|set_cursor_position", "allow-set-cursor-position", "deny-set-cursor-position", InDefaultSet::No},
    {"window", "set_cursor_visible", "plugin:window|set_cursor_visible", "allow-set-cursor-visible", "deny-set-cursor-visible", InDefaultSet::No},
    {"window", "set_decorations", "plugin:window|set_decorations", "allow-set-decorations", "deny-set-decorations", InDefaultSet::No},
    {"window", "set_effects", "plugin:window|set_effects", "allow-set-effects", "deny-set-effects", InDefaultSet::No},
    {"window", "set_enabled", "plugin:window|set_enabled", "allow-set-enabled", "deny-set-enabled", InDefaultSet::No},
    {"window", "set_focus", "plugin:window|set_focus", "allow-set-focus", "deny-set-focus", InDefaultSet::No},
    {"window", "set_focusable", "plugin:window|set_focusable", "allow-set-focusable", "deny-set-focusable", InDefaultSet::No},
    {"window", "set_fullscreen", "plugin:window|set_fullscreen", "allow-set-fullscreen", "deny-set-fullscreen", InDefaultSet::No},
    {"window", "set_icon", "plugin:window|set_icon", "allow-set-icon", "deny-set-icon", InDefaultSet::No},
    {"window", "set_ignore_cursor_events", "plugin:window|set_ignore_cursor_events", "allow-set-ignore-cursor-events", "deny-set-ignore-cursor-events", InDefaultSet::No},
    {"window", "set_max_size", "plugin:window|set_max_size", "allow-set-max-size", "deny-set-max-size", InDefaultSet::No},
    {"window", "set_maximizable", "plugin:window|set_maximizable", "allow-set-maximizable", "deny-set-maximizable", InDefaultSet::No},
    {"window", "set_min_size", "plugin:window|set_min_size", "allow-set-min-size", "deny-set-min-size", InDefaultSet::No},
    {"window", "set_minimizable", "plugin:window|set_minimizable", "allow-set-minimizable", "deny-set-minimizable", InDefaultSet::No},
    {"window", "set_overlay_icon", "plugin:window|set_overlay_icon", "allow-set-overlay-icon", "deny-set-overlay-icon", InDefaultSet::No},
    {"window", "set_position", "plugin:window|set_position", "allow-set-position", "deny-set-position", InDefaultSet::No},
    {"window", "set_progress_bar", "plugin:window|set_progress_bar", "allow-set-progress-bar", "deny-set-progress-bar", InDefaultSet::No},
    {"window", "set_resizable", "plugin:window|set_resizable", "allow-set-resizable", "deny-set-resizable", InDefaultSet::No},
    {"window", "set_shadow", "plugin:window|set_shadow", "allow-set-shadow", "deny-set-shadow", InDefaultSet::No},
    {"window", "set_simple_fullscreen", "plugin:window|set_simple_fullscreen", "allow-set-simple-fullscreen", "deny-set-simple-fullscreen", InDefaultSet::No},
    {"window", "set_size", "plugin:window|set_size", "allow-set-size", "deny-set-size", InDefaultSet::No},
    {"window", "set_size_constraints", "plugin:window|set_size_constraints", "allow-set-size-constraints", "deny-set-size-constraints", InDefaultSet::No},
    {"window", "set_skip_taskbar", "plugin:window|set_skip_taskbar", "allow-set-skip-taskbar", "deny-set-skip-taskbar", InDefaultSet::No},
    {"window", "set_theme", "plugin:window|set_theme", "allow-set-theme", "deny-set-theme", InDefaultSet::No},
    {"window", "set_title", "plugin:window|set_title", "allow-set-title", "deny-set-title", InDefaultSet::No},
    {"window", "set_title_bar_style", "plugin:window|set_title_bar_style", "allow-set-title-bar-style", "deny-set-title-bar-style", InDefaultSet::No},
    {"window", "set_visible_on_all_workspaces", "plugin:window|set_visible_on_all_workspaces", "allow-set-visible-on-all-workspaces", "deny-set-visible-on-all-workspaces", InDefaultSet::No},
    {"window", "show", "plugin:window|show", "allow-show", "deny-show", InDefaultSet::No},
    {"window", "start_dragging", "plugin:window|start_dragging", "allow-start-dragging", "deny-start-dragging", InDefaultSet::No},
    {"window", "start_resize_dragging", "plugin:window|start_resize_dragging", "allow-start-resize-dragging", "deny-start-resize-dragging", InDefaultSet::No},
    {"window", "theme", "plugin:window|theme", "allow-theme", "deny-theme", InDefaultSet::Yes},
    {"window", "title", "plugin:window|title", "allow-title", "deny-title", InDefaultSet::Yes},
    {"window", "toggle_maximize", "plugin:window|toggle_maximize", "allow-toggle-maximize", "deny-toggle-maximize", InDefaultSet::No},
    {"window", "unmaximize", "plugin:window|unmaximize", "allow-unmaximize", "deny-unmaximize", InDefaultSet::No},
    {"window", "unminimize", "plugin:window|unminimize", "allow-unminimize", "deny-unminimize", InDefaultSet::No},
}};

// The whole table. Static data; any thread.
constexpr std::span<const ModuleCommand> module_command_table() { return k_module_commands; }

// The commands of one module, in table order; empty for an unknown module. Any thread.
constexpr std::span<const ModuleCommand> module_commands_of(std::string_view module)
{
    // Finds where the module's run begins by scanning from the top. The comparison is exact and
    // case-sensitive, so a prefix such as "web" does not match "webview". For "event" the scan
    // passes the fifteen "app" rows and stops at index 15, on "emit". For an unknown module it
    // runs to the end of the table, and that end position is carried into the next step.
    auto first = std::find_if(k_module_commands.begin(), k_module_commands.end(),
                              [&](const ModuleCommand& entry) { return entry.module == module; });
    // Starts at the first match, not at the top of the table, where the rows of earlier modules
    // would end the search at once. The first row of another module marks the end, one past the
    // run: for "event" that is index 19, the first "image" row. For "window", the last module, no
    // such row follows and the result is the end of the table. When the module is unknown, the
    // search range is already empty and gives the end again. A module split into two runs would
    // lose its second one here.
    auto last = std::find_if(first, k_module_commands.end(),
                             [&](const ModuleCommand& entry) { return entry.module != module; });
    // Builds the span from the half-open range, so its length is the distance between the two
    // positions: 19 - 15 = 4 rows for "event", 1 for "resources", and 0 for an unknown module,
    // where both are the end of the table. The span only borrows, but what it borrows is the
    // static table, so it can be kept after the call returns.
    return {first, last};
}

// The entry for `module` and `command`, or nullptr when the module has no such command. Any thread.
constexpr const ModuleCommand* find_module_command(std::string_view module, std::string_view command)
{
    // Limiting the loop to one module's run is what settles names shared between modules: "close"
    // asked of "window" can never reach the row of "resources". The loop variable must remain a
    // reference, because its address is returned. It refers to an element of the static table, not
    // to the temporary span, so the pointer outlives the loop and the call. An unknown module
    // gives an empty run and the body is skipped.
    for (const ModuleCommand& entry : module_commands_of(module)) {
        // A plain linear comparison, which needs the rows grouped by module but not the ascending
        // order of commands within a group. "size" of "image" is found on the fifth comparison,
        // after "from_bytes", "from_path", "new" and "rgba". If a command were listed twice in a
        // module, the first row would be the one returned.
        if (entry.command == command)
            return &entry;
    }
    // Reached in two cases that the caller cannot tell apart from the result: the module is
    // unknown, or it is known but lacks the command, as with "emit" asked of "app", although
    // "event" has it. A caller that needs the difference can check whether module_commands_of
    // gives an empty span. The result has to be tested before it is dereferenced.
    return nullptr;
}

// How many commands the default sets grant in all. Any thread.
constexpr std::size_t default_command_count()
{
    // The count is taken from the rows each time and not kept as a separate number, so changing a
    // row's flag or adding a row needs no second edit here. std::count_if returns a signed
    // difference type; the count cannot be negative, so the cast to std::size_t loses nothing.
    // Being constexpr, the result can also be used in a compile-time check or as an array size.
    return static_cast<std::size_t>(std::count_if(k_module_commands.begin(), k_module_commands.end(),
                                                  [](const ModuleCommand& entry) {
                                                      // Counts rows, that is pairs of module and command,
                                                      // not distinct identifiers: "allow-new" adds three,
                                                      // once each for "image", "menu" and "tray". The
                                                      // "app" rows add 8 of their 15 and the "event" rows
                                                      // all 4, so the running total after those two
                                                      // modules is 12. The comparison is written out
                                                      // because a scoped enum does not convert to bool by
                                                      // itself, even though bool is its underlying type.
                                                      return entry.in_default_set == InDefaultSet::Yes;
                                                  }));
}

} // namespace framework::modules
