/*
 * Builds the test application's context from constant tables that the compiler evaluates and
 * checks. Window labels and address patterns form the grants, every allowed command shares those
 * grants, and make_context joins them with the embedded page, the icon and the page API script.
 * The tables have static storage, so references to them stay valid after make_context returns.
 */
#include "test_context.hpp"

#include <framework/access.hpp>

#include <array>

namespace fwtest::assets {
extern const unsigned char index_html[];
extern const std::size_t index_html_size;
} // namespace fwtest::assets

namespace fwtest {

namespace {

using framework::CommandEntry;
using framework::CommandGrant;
using framework::GrantContext;
using framework::GrantContextKind;
using framework::UrlPattern;

constexpr std::string_view kWindows[] = { "main", "kovra-battle-*" };
// Dereferenced in a constant expression, so a pattern that fails to compile stops the build.
constexpr UrlPattern kPlatform = *UrlPattern::compile("https://www.kovra.example");
constexpr UrlPattern kAnySubdomain = *UrlPattern::compile("https://*.kovra.example");

// The grants are alternatives: a caller needs one whose window and context both match.
constexpr CommandGrant kGrants[] = {
    { GrantContext { GrantContextKind::LocalContent, {} }, kWindows, {}, std::nullopt },
    { GrantContext { GrantContextKind::RemoteUrl, kPlatform }, kWindows, {}, std::nullopt },
    { GrantContext { GrantContextKind::RemoteUrl, kAnySubdomain }, kWindows, {}, std::nullopt },
};

// Ascending byte order, as the check's binary search needs. "test_missing" is granted but has no
// handler, so it answers not-found.
constexpr CommandEntry kAllowed[] = {
    { "plugin:event|emit", kGrants },
    { "plugin:event|emit_to", kGrants },
    { "plugin:event|listen", kGrants },
    { "plugin:event|unlisten", kGrants },
    { "test_async", kGrants },
    { "test_async_throw", kGrants },
    { "test_broken_text", kGrants },
    { "test_bytes", kGrants },
    { "test_echo", kGrants },
    { "test_missing", kGrants },
    { "test_text", kGrants },
    { "test_throw", kGrants },
};
// A misplaced entry breaks the build. A prefix sorts first, so "test_async" precedes
// "test_async_throw".
static_assert(framework::acl::names_ascending(kAllowed));

// A 2x2 icon, enough for the window-icon path.
constexpr unsigned char kIcon[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };

} // namespace

framework::Context make_context()
{
    framework::Context context;
    context.config.product_name = "fw-e2e";
    context.config.version = "0.0.1";
    context.config.identifier = std::string(kIdentifier);
    context.config.with_global_api = true;
    context.assets.add("/index.html", { assets::index_html, assets::index_html_size, "text/html" });
    context.default_icon = { kIcon, 2, 2 };
    context.acl.allowed = kAllowed;
    context.acl.has_own_manifest = true;
    context.global_api_scripts.push_back(framework::global_api_script(kGlobalName));
    return context;
}

} // namespace fwtest
