// The access check run before every command call.
#include "framework/access.hpp"

#include <string>

namespace framework {

namespace {

// Whether a grant's context is the calling page's: a local page matches only LocalContent, a
// remote page only a RemoteUrl whose pattern matches its address.
bool context_admits(const GrantContext& context, const CallerOrigin& origin)
{
    if (origin.local)
        return context.kind == GrantContextKind::LocalContent;
    return context.kind == GrantContextKind::RemoteUrl && origin.url != nullptr && context.url.matches(*origin.url);
}

} // namespace

bool UrlPattern::matches(const Url& url) const
{
    return matches_parts(url.scheme(), url.host(), url.port().has_value(),
                         !url.username().empty() || !url.password().empty());
}

bool CommandGrant::admits(const CallerOrigin& origin, std::string_view window_label,
                          std::string_view webview_label) const
{
    if (!context_admits(context, origin))
        return false;
    for (auto pattern : webview_patterns)
        if (glob_matches(pattern, webview_label))
            return true;
    for (auto pattern : window_patterns)
        if (glob_matches(pattern, window_label))
            return true;
    return false;
}

const PermissionRule* PermissionManifest::find(std::string_view identifier) const
{
    auto it = std::lower_bound(permissions.begin(), permissions.end(), identifier,
                               [](const PermissionRule& rule, std::string_view id) { return rule.identifier < id; });
    return it != permissions.end() && it->identifier == identifier ? &*it : nullptr;
}

const PermissionManifest* AccessTables::manifest(std::string_view key) const
{
    auto it = std::lower_bound(manifests.begin(), manifests.end(), key,
                               [](const PermissionManifest& m, std::string_view k) { return m.key < k; });
    return it != manifests.end() && it->key == key ? &*it : nullptr;
}

const CommandEntry* AccessTables::find(std::span<const CommandEntry> table, std::string_view name)
{
    auto it = std::lower_bound(table.begin(), table.end(), name,
                               [](const CommandEntry& e, std::string_view n) { return e.name < n; });
    return it != table.end() && it->name == name ? &*it : nullptr;
}

namespace {

// The grants of `entry` that admit the caller, as a mask over the entry's grant list.
std::uint64_t matching_mask(const CommandEntry& entry, const CallerOrigin& origin, std::string_view window_label,
                            std::string_view webview_label)
{
    // A command with more grants than the mask holds is a fault in the tables, not in the call.
    assert(entry.grants.size() <= GrantMatches::max_grants);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < entry.grants.size() && i < GrantMatches::max_grants; ++i)
        if (entry.grants[i].admits(origin, window_label, webview_label))
            mask |= std::uint64_t { 1 } << i;
    return mask;
}

std::unexpected<Error> refuse(std::string_view command)
{
    return std::unexpected<Error>(Error(not_allowed_text(command)));
}

} // namespace

std::string not_allowed_text(std::string_view command)
{
    std::string text;
    text.reserve(command.size() + 28);
    text.append("Command ").append(command).append(" not allowed by ACL");
    return text;
}

Result<GrantMatches> AccessTables::check(std::string_view command, std::string_view window_label,
                                         std::string_view webview_label, const CallerOrigin& origin) const
{
    if (auto denied_entry = find(denied, command)) {
        // A deny rule refuses when any of its grants' contexts matches the page, whatever the
        // window: a denial is about where the page comes from.
        for (const auto& grant : denied_entry->grants)
            if (context_admits(grant.context, origin))
                return refuse(command);
    }
    if (!has_own_manifest && !command.starts_with("plugin:"))
        return GrantMatches {};
    const CommandEntry* entry = find(allowed, command);
    if (entry == nullptr)
        return refuse(command);
    auto mask = matching_mask(*entry, origin, window_label, webview_label);
    if (mask == 0)
        return refuse(command);
    return GrantMatches(entry->grants, mask);
}

} // namespace framework
