// The framework's built-in module manifests, built at compile time from the module command table.
#include "framework/access.hpp"

#include "framework/module_commands.hpp"

namespace framework {
namespace {

using modules::InDefaultSet;
using modules::k_module_names;

// The commands of module `M` as the acl templates take them: the full name, which the rules list,
// and whether the module's default set allows it.
template <std::size_t M>
constexpr auto make_rows()
{
    constexpr auto commands = modules::module_commands_of(k_module_names[M]);
    std::array<acl::CommandRow, commands.size()> out {};
    for (std::size_t i = 0; i < commands.size(); ++i)
        out[i] = acl::CommandRow { commands[i].full_name, commands[i].in_default_set == InDefaultSet::Yes };
    return out;
}

template <std::size_t M>
inline constexpr auto ROWS = make_rows<M>();

// The identifiers the acl templates derive are the ones the module table spells out.
template <std::size_t M>
constexpr bool ids_match_table()
{
    constexpr auto commands = modules::module_commands_of(k_module_names[M]);
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (acl::detail::ids<ROWS<M>>[i].allow != commands[i].allow_permission
            || acl::detail::ids<ROWS<M>>[i].deny != commands[i].deny_permission)
            return false;
    return true;
}

// "core:" followed by each module name, as static text.
constexpr std::string_view KEYS[] = {
    "core:app", "core:event", "core:image", "core:menu", "core:path",
    "core:resources", "core:tray", "core:webview", "core:window",
};
static_assert(std::size(KEYS) == k_module_names.size());

template <std::size_t M>
constexpr PermissionManifest manifest()
{
    static_assert(KEYS[M].substr(5) == k_module_names[M]);
    static_assert(ids_match_table<M>(), "permission identifiers must follow from the command names");
    constexpr auto& rules = acl::permission_rules<ROWS<M>>;
    static_assert(acl::rules_are_unique(rules), "two commands of one module share a permission");
    return PermissionManifest { KEYS[M], PermissionGroup { "default", "", acl::default_permissions<ROWS<M>> }, rules,
                                {} };
}

template <std::size_t... M>
constexpr auto make_manifests(std::index_sequence<M...>)
{
    return std::array<PermissionManifest, sizeof...(M)> { manifest<M>()... };
}

constexpr auto MANIFESTS = make_manifests(std::make_index_sequence<k_module_names.size()>());

constexpr bool manifest_keys_ascending()
{
    for (std::size_t i = 1; i < MANIFESTS.size(); ++i)
        if (!(MANIFESTS[i - 1].key < MANIFESTS[i].key))
            return false;
    return true;
}

constexpr std::size_t permission_total()
{
    std::size_t n = 0;
    for (const auto& m : MANIFESTS)
        n += m.permissions.size();
    return n;
}

constexpr std::size_t default_total()
{
    std::size_t n = 0;
    for (const auto& m : MANIFESTS)
        n += m.default_set->permissions.size();
    return n;
}

static_assert(manifest_keys_ascending());
static_assert(permission_total() == 2 * modules::module_command_table().size());
static_assert(permission_total() == 326, "an allow- and a deny- permission for every module command");
static_assert(default_total() == 92, "the default sets allow the commands pages are given");

} // namespace

std::span<const PermissionManifest> builtin_module_manifests()
{
    return MANIFESTS;
}

} // namespace framework
