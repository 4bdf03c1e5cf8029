// The framework's built-in module manifests, built at compile time from the module command table.
#include "framework/access.hpp"

#include "../modules/module_commands.hpp"

namespace framework {
namespace {

using modules::InDefaultSet;
using modules::k_module_names;

// The allow-/deny- rules of module `M`, sorted by identifier. Each rule's list is a one-element
// view of the command's full name in the module table.
template <std::size_t M>
constexpr auto make_rules()
{
    constexpr auto commands = modules::module_commands_of(k_module_names[M]);
    std::array<PermissionRule, 2 * commands.size()> out {};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::span<const std::string_view> one(&commands[i].full_name, 1);
        out[2 * i] = PermissionRule { commands[i].allow_permission, one, {} };
        out[2 * i + 1] = PermissionRule { commands[i].deny_permission, {}, one };
    }
    std::sort(out.begin(), out.end(),
              [](const PermissionRule& a, const PermissionRule& b) { return a.identifier < b.identifier; });
    return out;
}

template <std::size_t M>
inline constexpr auto RULES = make_rules<M>();

template <std::size_t M>
constexpr std::size_t default_count()
{
    std::size_t n = 0;
    for (const auto& c : modules::module_commands_of(k_module_names[M]))
        n += c.in_default_set == InDefaultSet::Yes ? 1 : 0;
    return n;
}

// The allow- identifiers of the module's default commands, in table order.
template <std::size_t M>
constexpr auto make_defaults()
{
    std::array<std::string_view, default_count<M>()> out {};
    std::size_t at = 0;
    for (const auto& c : modules::module_commands_of(k_module_names[M]))
        if (c.in_default_set == InDefaultSet::Yes)
            out[at++] = c.allow_permission;
    return out;
}

template <std::size_t M>
inline constexpr auto DEFAULTS = make_defaults<M>();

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
    static_assert(acl::rules_are_unique(RULES<M>), "two commands of one module share a permission");
    return PermissionManifest { KEYS[M], PermissionGroup { "default", "", DEFAULTS<M> }, RULES<M>, {} };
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
static_assert(permission_total() == 326, "the module manifests carry 326 permissions");
static_assert(default_total() == 92, "the default sets allow 92 commands");

} // namespace

std::span<const PermissionManifest> builtin_module_manifests()
{
    return MANIFESTS;
}

} // namespace framework
