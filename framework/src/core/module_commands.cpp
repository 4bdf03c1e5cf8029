/*
 * Compile-time checks that tie the spelled-out strings of each command row to its module and
 * command fields. One pass compares neighbouring rows for order and repeats, another rebuilds the
 * expected full name and permission identifiers, and the static_asserts at the end turn a false
 * result into a build error.
 */
#include "framework/module_commands.hpp"

// The table is constant data in its header; these checks run once per build, here, so that a
// mistyped row fails the build instead of granting or hiding a command at run time.

namespace framework::modules {
namespace {

constexpr bool is_sorted_and_unique()
{
    for (std::size_t i = 1; i < k_module_commands.size(); ++i) {
        const ModuleCommand& prev = k_module_commands[i - 1];
        const ModuleCommand& next = k_module_commands[i];
        // Rows are ordered by the pair (module, command). The >= also rejects two equal
        // neighbours, and in sorted data repeats are always neighbours.
        if (prev.module > next.module || (prev.module == next.module && prev.command >= next.command))
            return false;
    }
    return true;
}

constexpr bool names_are_consistent()
{
    for (const ModuleCommand& entry : k_module_commands) {
        if (std::find(k_module_names.begin(), k_module_names.end(), entry.module) == k_module_names.end())
            return false;
        const std::size_t prefix = std::string_view("plugin:").size();
        if (!entry.full_name.starts_with("plugin:"))
            return false;
        const std::string_view rest = entry.full_name.substr(prefix);
        // The size test must come first: it keeps the index of '|' in range and leaves no room for
        // extra text between the parts. For module "window" and command "set_title", the rest is
        // "window|set_title", 6 + 1 + 9 = 16 characters.
        if (rest.size() != entry.module.size() + 1 + entry.command.size() || !rest.starts_with(entry.module)
            || rest[entry.module.size()] != '|' || !rest.ends_with(entry.command))
            return false;
        const std::string_view allow = entry.allow_permission;
        const std::string_view deny = entry.deny_permission;
        if (!allow.starts_with("allow-") || !deny.starts_with("deny-"))
            return false;
        const std::string_view allow_tail = allow.substr(6);
        const std::string_view deny_tail = deny.substr(5);
        if (allow_tail != deny_tail || allow_tail.size() != entry.command.size())
            return false;
        // Permission identifiers use '-' where the command has '_', so "set_title" needs
        // "allow-set-title" and "deny-set-title". The equal sizes checked above keep both indexes
        // in range.
        for (std::size_t i = 0; i < allow_tail.size(); ++i) {
            const char expected = entry.command[i] == '_' ? '-' : entry.command[i];
            if (allow_tail[i] != expected)
                return false;
        }
    }
    return true;
}

static_assert(is_sorted_and_unique(), "module commands must be sorted by module and command, without repeats");
static_assert(names_are_consistent(), "full names and permission identifiers must follow from module and command");
// Changing which commands are in a default set means changing this count too.
static_assert(default_command_count() == 92, "the default sets grant the commands pages are given");
static_assert(module_commands_of("window").size() == 78 && module_commands_of("event").size() == 4);

} // namespace
} // namespace framework::modules
