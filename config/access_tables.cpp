// The manifests of the command access tables.
#include "access_tables.hpp"

#include <lorvane/build_settings.hpp>

#include <cassert>

namespace config::tables_detail {

namespace {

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

} // namespace

constinit const std::array<CommandGrant, 4> GRANTS = {
    grant({ GrantContextKind::LocalContent, {} }),
    grant({ GrantContextKind::RemoteUrl, remote(build_settings::PLATFORM_BASE) }),
    grant({ GrantContextKind::RemoteUrl, remote(build_settings::NAMED_SUBDOMAIN_ORIGIN) }),
    grant({ GrantContextKind::RemoteUrl, remote(ANY_SUBDOMAIN_ORIGIN) }),
};

namespace {

// Granting the "core" manifest's default set grants the module default sets.
constexpr std::string_view CORE_DEFAULT[] = {
    "core:path:default", "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

} // namespace

std::array<PermissionManifest, MANIFEST_COUNT> manifests(std::span<const framework::PermissionRule> own_rules)
{
    // The two program manifests are made here; the module manifests are the framework's (a few
    // small views).
    std::array<PermissionManifest, MANIFEST_COUNT> out {};
    out[0] = PermissionManifest { "__app-acl__", std::nullopt, own_rules, {} };
    out[1] = PermissionManifest { "core", PermissionGroup { "default", "", CORE_DEFAULT }, {}, {} };
    auto modules = framework::builtin_module_manifests();
    assert(modules.size() == MANIFEST_COUNT - 2);
    std::copy_n(modules.begin(), std::min(modules.size(), MANIFEST_COUNT - 2), out.begin() + 2);
    return out;
}

} // namespace config::tables_detail
