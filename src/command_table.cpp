#include "command_table.hpp"

#include <access_tables.hpp>

#include <algorithm>

namespace shell {

namespace {

// The names ascend, so a lookup is a binary search and the allowed table can merge them in.
static_assert(framework::acl::names_ascending(COMMANDS), "command names must be ascending and unique");

// An own-page row says how it refuses; a row open to every granted page has nothing to refuse,
// and a name that runs nowhere refuses nobody itself.
constexpr bool refusals_match_callers()
{
    for (const auto& row : COMMANDS) {
        if ((row.callers == Callers::OwnPage) == row.refusal.empty())
            return false;
        if (row.runs_on == RunsOn::Nowhere && row.callers == Callers::OwnPage)
            return false;
    }
    return true;
}
static_assert(refusals_match_callers(), "every own-page row, and only those, carries a refusal text");

} // namespace

const Command* find_command(std::string_view name)
{
    const auto* row = std::lower_bound(COMMANDS.begin(), COMMANDS.end(), name,
                                       [](const Command& c, std::string_view n) { return c.name < n; });
    return row != COMMANDS.end() && row->name == name ? row : nullptr;
}

framework::AccessTables access_tables()
{
    return config::access_tables<COMMANDS>();
}

} // namespace shell
