// The command access tables, resolved at build time and held as static data.
#include "access_tables.hpp"

#include <lorvane/build_settings.hpp>

#include <algorithm>
#include <array>
#include <cassert>

namespace config {

namespace {

using framework::CommandEntry;
using framework::CommandGrant;
using framework::GrantContext;
using framework::GrantContextKind;
using framework::PermissionGroup;
using framework::PermissionManifest;
using framework::UrlPattern;

// "https://*." followed by the platform's domain, as static text for the fourth grant.
constexpr std::string_view SUBDOMAIN_PREFIX = "https://*.";
constexpr auto SUBDOMAIN_TEXT = [] {
    std::array<char, SUBDOMAIN_PREFIX.size() + build_settings::PLATFORM_DOMAIN.size()> out {};
    std::copy(SUBDOMAIN_PREFIX.begin(), SUBDOMAIN_PREFIX.end(), out.begin());
    std::copy(build_settings::PLATFORM_DOMAIN.begin(), build_settings::PLATFORM_DOMAIN.end(),
              out.begin() + static_cast<std::ptrdiff_t>(SUBDOMAIN_PREFIX.size()));
    return out;
}();
constexpr std::string_view ANY_SUBDOMAIN_ORIGIN(SUBDOMAIN_TEXT.data(), SUBDOMAIN_TEXT.size());

// Compiles a pattern while the program is built: a text outside the pattern form stops the build.
consteval UrlPattern remote(std::string_view text)
{
    auto pattern = UrlPattern::compile(text);
    if (!pattern)
        throw "an access-table URL pattern does not compile";
    return *pattern;
}

constexpr CommandGrant grant(GrantContext context)
{
    return CommandGrant { context, WINDOW_PATTERNS, {}, std::nullopt };
}

// The four grants every allowed command carries, in this order.
constexpr std::array<CommandGrant, 4> GRANTS = {
    grant({ GrantContextKind::LocalContent, {} }),
    grant({ GrantContextKind::RemoteUrl, remote(build_settings::PLATFORM_BASE) }),
    grant({ GrantContextKind::RemoteUrl, remote(build_settings::NAMED_SUBDOMAIN_ORIGIN) }),
    grant({ GrantContextKind::RemoteUrl, remote(ANY_SUBDOMAIN_ORIGIN) }),
};

// The framework commands that pages may call: exactly those of the module default sets, in
// ascending byte order.
constexpr std::string_view FRAMEWORK_COMMANDS[] = {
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

// Every granted command, the program's own and the framework's, merged into one list in ascending
// byte order of the name.
constexpr auto ALLOWED_NAMES = [] {
    std::array<std::string_view, OWN_COMMANDS.size() + std::size(FRAMEWORK_COMMANDS)> out {};
    std::size_t own = 0, framework = 0;
    for (auto& name : out) {
        bool take_own = own < OWN_COMMANDS.size()
            && (framework == std::size(FRAMEWORK_COMMANDS) || OWN_COMMANDS[own].name < FRAMEWORK_COMMANDS[framework]);
        name = take_own ? OWN_COMMANDS[own++].name : FRAMEWORK_COMMANDS[framework++];
    }
    return out;
}();

constexpr auto ALLOWED = [] {
    std::array<CommandEntry, ALLOWED_NAMES.size()> out {};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = CommandEntry { ALLOWED_NAMES[i], GRANTS };
    return out;
}();

static_assert(framework::acl::names_ascending(OWN_COMMANDS), "own command names must be ascending and unique");
static_assert(framework::acl::names_ascending(ALLOWED), "allowed names must be ascending and unique");

constexpr auto& OWN_RULES = framework::acl::permission_rules<OWN_COMMANDS>;
static_assert(framework::acl::rules_are_unique(OWN_RULES), "two own commands share a permission");

// Granting the "core" manifest's default set grants the module default sets.
constexpr std::string_view CORE_DEFAULT[] = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

constexpr std::size_t MANIFEST_COUNT = 11;

const std::array<PermissionManifest, MANIFEST_COUNT>& manifests()
{
    // The two program manifests are constant; the module manifests are the framework's,
    // copied once (a few small views) on first use.
    static const auto table = [] {
        std::array<PermissionManifest, MANIFEST_COUNT> out {};
        out[0] = PermissionManifest { "__app-acl__", std::nullopt, OWN_RULES, {} };
        out[1] = PermissionManifest { "core", PermissionGroup { "default", "", CORE_DEFAULT }, {}, {} };
        auto modules = framework::builtin_module_manifests();
        assert(modules.size() == MANIFEST_COUNT - 2);
        std::copy_n(modules.begin(), std::min(modules.size(), MANIFEST_COUNT - 2), out.begin() + 2);
        return out;
    }();
    return table;
}

} // namespace

std::span<const std::string_view> own_commands()
{
    static constexpr auto names = [] {
        std::array<std::string_view, OWN_COMMANDS.size()> out {};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = OWN_COMMANDS[i].name;
        return out;
    }();
    return names;
}

framework::AccessTables access_tables()
{
    framework::AccessTables tables;
    tables.manifests = manifests();
    tables.allowed = ALLOWED;
    tables.has_own_manifest = true;
    return tables;
}

} // namespace config
