#pragma once

// The text operations behind the path module: POSIX paths ("/" is the only separator), computed
// on the text alone. Nothing here touches the file system, so ".." is folded by name, not by
// following links. Header-only so that the GTK-free unit tests can use it as it is.

#include "framework/result.hpp"

#include <glib.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framework::modules::path {

// Splits on "/" and drops the empty segments that repeated or trailing separators leave.
inline std::vector<std::string_view> segments_of(std::string_view path)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Whether the path starts at the root.
inline bool is_absolute(std::string_view path) { return path.starts_with('/'); }

// Removes "." segments, folds "name/.." pairs and collapses repeated separators; a trailing
// separator is dropped. ".." segments that climb above the start of a relative path stay; above
// the root they are dropped, as the root is its own parent. An empty result is "." ("/" when
// absolute). Any thread.
inline std::string normalize(std::string_view path)
{
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (std::string_view segment : segments_of(path)) {
        if (segment == ".")
            continue;
        if (segment == "..") {
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(segment);
            continue;
        }
        kept.push_back(segment);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            out += '/';
        out += kept[i];
    }
    if (out.empty())
        out = ".";
    return out;
}

// Joins the parts with "/" and normalizes the result. Empty parts are skipped; a later absolute
// part does not restart the path (join("a", "/b") is "a/b"). No parts at all give ".". Any thread.
inline std::string join(std::span<const std::string> parts)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += '/';
        joined += part;
    }
    return normalize(joined);
}

// Resolves the parts from right to left until an absolute one is met, starting from `cwd` when
// none is, and normalizes the result; the result is always absolute. `cwd` must be absolute.
// Any thread.
inline std::string resolve(std::span<const std::string> parts, std::string_view cwd)
{
    std::vector<std::string> taken;
    bool absolute = false;
    for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
        if (it->empty())
            continue;
        taken.push_back(*it);
        absolute = is_absolute(*it);
    }
    if (!absolute)
        taken.emplace_back(cwd);
    std::string joined;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!joined.empty())
            joined += '/';
        joined += *it;
    }
    return normalize(joined);
}

// The last segment of the path (trailing separators ignored), without `ext` when the name ends
// with that text and is longer than it. Error "no file name" when the path is empty, the root,
// or ends in "." or "..". Any thread.
inline Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext)
{
    auto segments = segments_of(path);
    if (segments.empty() || segments.back() == "." || segments.back() == "..")
        return fail("no file name");
    std::string_view name = segments.back();
    if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext))
        name.remove_suffix(ext->size());
    return std::string(name);
}

// The path without its last segment: dirname("/a/b") is "/a", dirname("/a") and dirname("/") are
// "/", dirname("a") and dirname("") are ".". Trailing separators are ignored; the rest of the text
// is kept as it is. Any thread.
inline std::string dirname(std::string_view path)
{
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    path = path.substr(0, end);
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    while (slash > 0 && path[slash - 1] == '/')
        --slash;
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

// The extension of the last segment, without its dot: "gz" for "a.tar.gz". Error "no extension"
// when the name has no dot after its first character (".bashrc", "README") or ends in a dot, and
// "no file name" as for basename. Any thread.
inline Result<std::string> extname(std::string_view path)
{
    auto name = basename(path, std::nullopt);
    if (!name)
        return name;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name->size())
        return fail("no extension");
    return name->substr(dot + 1);
}

// The directories that resolve_directory knows, by the name the page gives.
enum class DirectoryKind { User, App };

struct DirectoryEntry {
    std::string_view name;
    DirectoryKind kind;
    // For User entries: the directory itself; for App entries: the base that the application
    // identifier is appended to. Returns nullptr when the system names no such directory.
    const char* (*base)();
    // For App entries: a segment appended after the identifier ("logs"), or empty.
    std::string_view suffix;
};

namespace detail {
inline const char* special(GUserDirectory which) { return g_get_user_special_dir(which); }
} // namespace detail

// The XDG directories, then the application's own ones under its identifier. Linux keeps no
// roaming profile, so local data is the data directory itself.
inline constexpr std::array<DirectoryEntry, 20> k_directories = { {
    { "home", DirectoryKind::User, [] { return g_get_home_dir(); }, {} },
    { "config", DirectoryKind::User, [] { return g_get_user_config_dir(); }, {} },
    { "data", DirectoryKind::User, [] { return g_get_user_data_dir(); }, {} },
    { "localData", DirectoryKind::User, [] { return g_get_user_data_dir(); }, {} },
    { "cache", DirectoryKind::User, [] { return g_get_user_cache_dir(); }, {} },
    { "runtime", DirectoryKind::User, [] { return g_get_user_runtime_dir(); }, {} },
    { "temp", DirectoryKind::User, [] { return g_get_tmp_dir(); }, {} },
    { "desktop", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_DESKTOP); }, {} },
    { "documents", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_DOCUMENTS); }, {} },
    { "downloads", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_DOWNLOAD); }, {} },
    { "music", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_MUSIC); }, {} },
    { "pictures", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_PICTURES); }, {} },
    { "videos", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_VIDEOS); }, {} },
    { "public", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_PUBLIC_SHARE); }, {} },
    { "templates", DirectoryKind::User, [] { return detail::special(G_USER_DIRECTORY_TEMPLATES); }, {} },
    { "appConfig", DirectoryKind::App, [] { return g_get_user_config_dir(); }, {} },
    { "appData", DirectoryKind::App, [] { return g_get_user_data_dir(); }, {} },
    { "appLocalData", DirectoryKind::App, [] { return g_get_user_data_dir(); }, {} },
    { "appCache", DirectoryKind::App, [] { return g_get_user_cache_dir(); }, {} },
    { "appLog", DirectoryKind::App, [] { return g_get_user_data_dir(); }, "logs" },
} };

// Whether `identifier` can name a directory of its own: one non-empty segment, not "." or "..".
inline bool is_single_segment(std::string_view identifier)
{
    return !identifier.empty() && identifier != "." && identifier != ".." && identifier.find('/') == std::string_view::npos
        && identifier.find('\0') == std::string_view::npos;
}

// The absolute path of the directory `name` (see k_directories), with `sub` joined below it when
// given (then normalized, as join does). Errors: "unknown directory <name>", "no <name> directory"
// when the system names none, "no application identifier" for an application directory when
// `identifier` cannot name one. Any thread (GLib caches the answers after the first call).
inline Result<std::string> resolve_directory(std::string_view name, std::string_view identifier,
                                             std::optional<std::string_view> sub)
{
    const DirectoryEntry* entry = nullptr;
    for (const DirectoryEntry& candidate : k_directories) {
        if (candidate.name == name)
            entry = &candidate;
    }
    if (!entry)
        return fail("unknown directory " + std::string(name));
    const char* base = entry->base();
    if (!base || !*base)
        return fail("no " + std::string(name) + " directory");
    std::vector<std::string> parts { base };
    if (entry->kind == DirectoryKind::App) {
        if (!is_single_segment(identifier))
            return fail("no application identifier");
        parts.emplace_back(identifier);
        if (!entry->suffix.empty())
            parts.emplace_back(entry->suffix);
    }
    if (sub)
        parts.emplace_back(*sub);
    return join(parts);
}

} // namespace framework::modules::path
