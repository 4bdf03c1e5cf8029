#pragma once

#include "framework/url.hpp"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// Capability tables consulted before every command. They are resolved when the program is built:
// window patterns are plain globs ('*' = any run, case-sensitive) and URL patterns are held in
// their already-compiled form, so constructing the tables at start-up compiles nothing.

// A compiled remote URL pattern as the URL Pattern rules give it for the program's grants:
// a fixed scheme, a host that is exact or "*." plus a domain (one or more labels before the
// domain, never the bare domain), the default port, no credentials, and any path, query and
// fragment.
struct UrlPattern {
    std::string_view source; // the text it was compiled from, for diagnostics
    std::string_view scheme; // "https"
    std::string_view host; // exact host, or the domain after "*." when `any_subdomain`
    bool any_subdomain = false;

    // Whether `url` matches. Any thread.
    bool matches(const Url& url) const;

    // Compiles "scheme://host" or "scheme://*.domain" (optionally followed by "/" or an empty path,
    // query and fragment, which become wildcards). Returns none for text outside that form.
    // The views point into `text`, which must outlive the pattern.
    static std::optional<UrlPattern> compile(std::string_view text);
};

enum class GrantContextKind { LocalContent, RemoteUrl };

struct GrantContext {
    GrantContextKind kind = GrantContextKind::LocalContent;
    UrlPattern url; // RemoteUrl only
};

struct CommandGrant {
    GrantContext context;
    std::span<const std::string_view> window_patterns;
    std::span<const std::string_view> webview_patterns;
    std::optional<std::string_view> scope_key;
};

struct PermissionRule {
    std::string_view identifier;
    std::vector<std::string_view> allow;
    std::vector<std::string_view> deny;
};

struct PermissionGroup {
    std::string_view identifier; // always "default"
    std::string_view description;
    std::vector<std::string_view> permissions;
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string_view, PermissionRule> permissions;
};

// Who is calling, as the framework attributes the call.
struct CallerOrigin {
    bool local = false; // a page served by the framework's local content scheme
    const Url* url = nullptr; // the page's address (remote pages)
};

// Glob match used for window and webview labels: '*' stands for any run of characters, also
// an empty one; everything else matches itself, case-sensitively.
bool glob_matches(std::string_view pattern, std::string_view text);

struct AccessTables {
    std::map<std::string_view, PermissionManifest> manifests;
    std::map<std::string_view, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string_view, std::vector<CommandGrant>, std::less<>> denied;
    bool has_own_manifest = false;

    // The access check. Returns the matching grants, or the refusal text
    // "Command <name> not allowed by ACL". Any thread; the tables are immutable after start-up.
    Result<std::vector<const CommandGrant*>> check(std::string_view command, std::string_view window_label,
                                                   std::string_view webview_label, const CallerOrigin& origin) const;
};

// The framework's own module manifests ("core:app" ... "core:window"), each with an allow-/deny-
// pair for every command of its module and a "default" set. Static data owned by the framework.
const std::map<std::string_view, PermissionManifest>& builtin_module_manifests();

} // namespace framework
