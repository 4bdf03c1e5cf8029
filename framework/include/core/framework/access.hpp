#pragma once

#include "framework/result.hpp"
#include "framework/url.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

// Capability tables consulted before every command. They are resolved when the program is built
// and held as static data: window patterns are plain globs ('*' = any run, case-sensitive), URL
// patterns are compiled by a constexpr compiler, and every list is a span over a constant array,
// so constructing the tables at start-up compiles and allocates nothing.

// Glob match used for window and webview labels: '*' stands for any run of characters, also an
// empty one; every other byte matches itself, case-sensitively. No allocation; any thread.
constexpr bool glob_matches(std::string_view pattern, std::string_view text) noexcept
{
    // Greedy scan that remembers the last '*' and retries from one byte further on a mismatch:
    // linear in practice and never recursive, whatever the input.
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace detail {
constexpr bool is_lower_scheme_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
// A host label as the URL parser serializes domains: lower-case ASCII letters, digits and '-'.
constexpr bool is_canonical_label(std::string_view label)
{
    if (label.empty() || label.size() > 63)
        return false;
    for (char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}
constexpr bool is_canonical_domain(std::string_view host)
{
    if (host.empty() || host.size() > 253)
        return false;
    for (;;) {
        auto dot = host.find('.');
        if (!is_canonical_label(host.substr(0, dot)))
            return false;
        if (dot == std::string_view::npos)
            return true;
        host.remove_prefix(dot + 1);
    }
}
// True when `prefix` is one or more non-empty dot-separated labels (the part of a host before
// ".domain"). Labels are checked only for emptiness: the URL parser has already validated them.
constexpr bool is_label_run(std::string_view prefix)
{
    if (prefix.empty() || prefix.front() == '.' || prefix.back() == '.')
        return false;
    return prefix.find("..") == std::string_view::npos;
}
} // namespace detail

// A compiled remote URL pattern, in the subset of the URL Pattern standard that the program's
// grants use: a fixed scheme, a host that is exact or "*." plus a domain (one or more labels
// before the domain, never the bare domain and never an empty label), the scheme's default port
// only (a pattern without a port matches no explicit port), no credentials, and any path, query
// and fragment. The views point into the text it was compiled from.
struct UrlPattern {
    std::string_view source; // the text it was compiled from, for diagnostics
    std::string_view scheme; // "https"
    std::string_view host; // exact host, or the domain after "*." when `any_subdomain`
    bool any_subdomain = false;

    // Compiles "scheme://host" or "scheme://*.domain", optionally followed by "/", an empty query
    // "?" and an empty fragment "#": an empty path, "/", an empty query and an empty fragment all
    // become wildcards. The scheme and host must already be in the URL parser's canonical form
    // (lower-case ASCII); anything else (a port, credentials, a non-empty path, upper case,
    // non-ASCII, a wildcard elsewhere) gives none. `text` must outlive the pattern. constexpr, so
    // static tables compile their patterns at build time.
    static constexpr std::optional<UrlPattern> compile(std::string_view text)
    {
        UrlPattern out;
        out.source = text;
        auto sep = text.find("://");
        if (sep == std::string_view::npos || sep == 0)
            return std::nullopt;
        out.scheme = text.substr(0, sep);
        if (!(out.scheme.front() >= 'a' && out.scheme.front() <= 'z'))
            return std::nullopt;
        for (char c : out.scheme)
            if (!detail::is_lower_scheme_char(c))
                return std::nullopt;
        auto rest = text.substr(sep + 3);
        auto host_end = rest.find_first_of("/?#");
        auto host = rest.substr(0, host_end);
        auto tail = host_end == std::string_view::npos ? std::string_view {} : rest.substr(host_end);
        if (tail.starts_with('/'))
            tail.remove_prefix(1);
        if (tail.starts_with('?'))
            tail.remove_prefix(1);
        if (tail.starts_with('#'))
            tail.remove_prefix(1);
        if (!tail.empty())
            return std::nullopt;
        if (host.starts_with("*.")) {
            out.any_subdomain = true;
            host.remove_prefix(2);
        }
        if (!detail::is_canonical_domain(host))
            return std::nullopt;
        out.host = host;
        return out;
    }

    // Whether a URL with these parts matches. `host` is the URL parser's serialized host;
    // `explicit_port` is true when the URL names a port other than its scheme's default.
    constexpr bool matches_parts(std::string_view url_scheme, std::optional<std::string_view> url_host,
                                 bool explicit_port, bool has_credentials) const noexcept
    {
        if (url_scheme != scheme || explicit_port || has_credentials || !url_host)
            return false;
        if (!any_subdomain)
            return *url_host == host;
        auto h = *url_host;
        if (h.size() < host.size() + 2 || !h.ends_with(host))
            return false;
        auto before = h.substr(0, h.size() - host.size());
        if (!before.ends_with('.'))
            return false;
        return detail::is_label_run(before.substr(0, before.size() - 1));
    }

    // Whether `url` matches. No allocation; any thread.
    bool matches(const Url& url) const;
};

enum class GrantContextKind { LocalContent, RemoteUrl };

struct GrantContext {
    GrantContextKind kind = GrantContextKind::LocalContent;
    UrlPattern url; // RemoteUrl only
};

// Who is calling, as the framework attributes the call.
struct CallerOrigin {
    bool local = false; // a page served by the framework's local content scheme
    const Url* url = nullptr; // the page's address (remote pages); not owned
};

struct CommandGrant {
    GrantContext context;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::optional<std::string_view> scope_key;

    // Whether this grant admits a caller: the context matches the page (a local page matches
    // only LocalContent, a remote page only a RemoteUrl whose pattern matches its address) and
    // one webview pattern matches the webview label or one window pattern the window label.
    bool admits(const CallerOrigin& origin, std::string_view window_label, std::string_view webview_label) const;
};

// A command and its grants, one row of the allowed or denied table.
struct CommandEntry {
    std::string_view name;
    std::span<const CommandGrant> grants;
};

// The grants of one command that matched a caller. Refers into the tables (no allocation); valid
// as long as the tables are. Iterating yields the matching grants in table order.
class GrantMatches {
public:
    static constexpr std::size_t max_grants = 64;

    constexpr GrantMatches() = default;
    constexpr GrantMatches(std::span<const CommandGrant> grants, std::uint64_t mask)
        : m_grants(grants)
        , m_mask(mask)
    {
    }

    constexpr std::size_t size() const noexcept { return static_cast<std::size_t>(std::popcount(m_mask)); }
    constexpr bool empty() const noexcept { return m_mask == 0; }
    // Whether the grant at `index` of the command's list matched.
    constexpr bool contains(std::size_t index) const noexcept
    {
        return index < max_grants && ((m_mask >> index) & 1u) != 0;
    }

    class iterator {
    public:
        using value_type = CommandGrant;
        using difference_type = std::ptrdiff_t;
        using reference = const CommandGrant&;
        using pointer = const CommandGrant*;
        using iterator_category = std::forward_iterator_tag;

        constexpr iterator() = default;
        constexpr iterator(const CommandGrant* base, std::uint64_t rest)
            : m_base(base)
            , m_rest(rest)
        {
        }
        constexpr reference operator*() const { return m_base[std::countr_zero(m_rest)]; }
        constexpr pointer operator->() const { return &**this; }
        constexpr iterator& operator++()
        {
            m_rest &= m_rest - 1;
            return *this;
        }
        constexpr iterator operator++(int)
        {
            auto before = *this;
            ++*this;
            return before;
        }
        friend constexpr bool operator==(const iterator& a, const iterator& b) { return a.m_rest == b.m_rest; }

    private:
        const CommandGrant* m_base = nullptr;
        std::uint64_t m_rest = 0;
    };

    constexpr iterator begin() const { return { m_grants.data(), m_mask }; }
    constexpr iterator end() const { return { m_grants.data(), 0 }; }

private:
    std::span<const CommandGrant> m_grants;
    std::uint64_t m_mask = 0;
};

struct PermissionRule {
    std::string_view identifier;
    std::span<const std::string_view> allow; // command names, as the allowed table names them
    std::span<const std::string_view> deny;
};

struct PermissionGroup {
    std::string_view identifier; // always "default"
    std::string_view description;
    std::span<const std::string_view> permissions; // permission identifiers, in order
};

struct PermissionManifest {
    std::string_view key; // "__app-acl__", "core", "core:window", ...
    std::optional<PermissionGroup> default_set;
    std::span<const PermissionRule> permissions; // ascending identifier order
    std::span<const PermissionGroup> permission_sets; // named sets (none in the built-in manifests)

    // The permission with that identifier, or nullptr. Binary search; any thread.
    const PermissionRule* find(std::string_view identifier) const;
};

struct AccessTables {
    std::span<const PermissionManifest> manifests; // ascending key order
    std::span<const CommandEntry> allowed; // ascending byte order of the name, names unique
    std::span<const CommandEntry> denied; // same shape
    // With it set, the program's own commands (names without the "plugin:" prefix) are checked
    // exactly like module commands; without it they pass with no grants.
    bool has_own_manifest = false;

    // The manifest with that key, or nullptr.
    const PermissionManifest* manifest(std::string_view key) const;
    // The row of `table` for exactly `name`, or nullptr. Binary search; any thread.
    static const CommandEntry* find(std::span<const CommandEntry> table, std::string_view name);

    // The access check: a denied grant matching the page refuses; otherwise the command must be
    // in `allowed` and at least one of its grants must admit the caller. Returns the matching
    // grants, or the refusal text "Command <name> not allowed by ACL". The caller exempts its own
    // internal channel-data command before calling. Allocates only on refusal. Any thread; the
    // tables are immutable after start-up.
    Result<GrantMatches> check(std::string_view command, std::string_view window_label,
                               std::string_view webview_label, const CallerOrigin& origin) const;
};

// The text of a refused call, "Command <name> not allowed by ACL", as check() gives it; for
// callers that refuse a call before it reaches check(). Any thread.
std::string not_allowed_text(std::string_view command);

// Compile-time construction of permission manifests from a command list, so that both the
// framework's module manifests and a program's own manifest are static data.
//
// Naming: a command's stem is the part of its name after the last '|' (the whole name for a
// program's own command), with every '_' turned into '-'. Each command C gets "allow-" + stem,
// whose allow list is [C], and "deny-" + stem, whose deny list is [C]. The lists hold the full
// command name as the allowed table spells it ("plugin:window|set_size", "kovra_window_ctl"),
// so resolving a permission needs no knowledge of which manifest it came from.
namespace acl {

// One command as the manifest templates take it: its full name and whether the default set
// allows it.
struct CommandRow {
    std::string_view name;
    bool in_default_set = false;
};

constexpr std::string_view permission_stem(std::string_view name)
{
    auto bar = name.rfind('|');
    return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

inline constexpr std::string_view allow_prefix = "allow-";
inline constexpr std::string_view deny_prefix = "deny-";

namespace detail {

template <const auto& Commands>
constexpr std::size_t text_size()
{
    std::size_t total = 0;
    for (const auto& c : Commands)
        total += allow_prefix.size() + deny_prefix.size() + 2 * permission_stem(c.name).size();
    return total;
}

// All identifiers back to back: for each command "allow-<stem>" then "deny-<stem>".
template <const auto& Commands>
constexpr auto make_text()
{
    std::array<char, text_size<Commands>()> out {};
    std::size_t at = 0;
    auto put = [&](std::string_view prefix, std::string_view stem) {
        for (char c : prefix)
            out[at++] = c;
        for (char c : stem)
            out[at++] = c == '_' ? '-' : c;
    };
    for (const auto& c : Commands) {
        put(allow_prefix, permission_stem(c.name));
        put(deny_prefix, permission_stem(c.name));
    }
    return out;
}

template <const auto& Commands>
inline constexpr auto text = make_text<Commands>();

struct IdPair {
    std::string_view allow, deny;
};

template <const auto& Commands>
constexpr auto make_ids()
{
    std::array<IdPair, Commands.size()> out {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < Commands.size(); ++i) {
        auto stem = permission_stem(Commands[i].name).size();
        out[i].allow = std::string_view(text<Commands>.data() + at, allow_prefix.size() + stem);
        at += allow_prefix.size() + stem;
        out[i].deny = std::string_view(text<Commands>.data() + at, deny_prefix.size() + stem);
        at += deny_prefix.size() + stem;
    }
    return out;
}

template <const auto& Commands>
inline constexpr auto ids = make_ids<Commands>();

template <const auto& Commands>
constexpr auto make_rules()
{
    std::array<PermissionRule, 2 * Commands.size()> out {};
    for (std::size_t i = 0; i < Commands.size(); ++i) {
        std::span<const std::string_view> one(&Commands[i].name, 1);
        out[2 * i] = PermissionRule { ids<Commands>[i].allow, one, {} };
        out[2 * i + 1] = PermissionRule { ids<Commands>[i].deny, {}, one };
    }
    std::sort(out.begin(), out.end(),
              [](const PermissionRule& a, const PermissionRule& b) { return a.identifier < b.identifier; });
    return out;
}

template <const auto& Commands>
constexpr std::size_t default_count()
{
    std::size_t n = 0;
    for (const auto& c : Commands)
        n += c.in_default_set ? 1 : 0;
    return n;
}

template <const auto& Commands>
constexpr auto make_default_permissions()
{
    std::array<std::string_view, default_count<Commands>()> out {};
    std::size_t at = 0;
    for (std::size_t i = 0; i < Commands.size(); ++i)
        if (Commands[i].in_default_set)
            out[at++] = ids<Commands>[i].allow;
    return out;
}

} // namespace detail

// The allow-/deny- rules of `Commands` (a constexpr array of CommandRow with static storage),
// sorted by identifier. Identifiers must come out unique (two commands with one stem are a
// build error in the caller's static_assert on `rules_are_unique`).
template <const auto& Commands>
inline constexpr auto permission_rules = detail::make_rules<Commands>();

// The allow- identifiers of the commands marked `in_default_set`, in command order.
template <const auto& Commands>
inline constexpr auto default_permissions = detail::make_default_permissions<Commands>();

template <class Rules>
constexpr bool rules_are_unique(const Rules& rules)
{
    for (std::size_t i = 1; i < rules.size(); ++i)
        if (!(rules[i - 1].identifier < rules[i].identifier))
            return false;
    return true;
}

// Whether the names of a command table are in strictly ascending byte order (sorted, unique).
template <class Entries>
constexpr bool names_ascending(const Entries& entries)
{
    for (std::size_t i = 1; i < std::size(entries); ++i)
        if (!(entries[i - 1].name < entries[i].name))
            return false;
    return true;
}

} // namespace acl

// The framework's own module manifests, in key order: "core:app", "core:event", "core:image",
// "core:menu", "core:path", "core:resources", "core:tray", "core:webview", "core:window". Each has
// an allow-/deny- pair for every command of its module, named as acl::permission_stem describes,
// whose list holds the command's full name ("plugin:window|set_size"), and a "default" set listing
// the allow- permissions of the module's default commands. Built at compile time from the module
// command table; static data owned by the framework; any thread.
std::span<const PermissionManifest> builtin_module_manifests();

} // namespace framework
