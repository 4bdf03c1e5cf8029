// The manifests of the command access tables.
#include "access_tables.hpp"

#include <cassert>

namespace config::tables_detail {

namespace {

using framework::PermissionGroup;
using framework::PermissionManifest;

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
