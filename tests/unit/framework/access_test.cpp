// The access check's building blocks: label globs, URL patterns, the check over small tables, and
// the framework's module manifests.
#include "framework/access.hpp"

// The module command table is header-only constant data of the framework's modules.
#include <framework/module_commands.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace framework {
namespace {

// Serves each of the parameter tables below, as it needs no more than a `name` member. GoogleTest
// requires these names to be unique within a table and made of letters, digits and underscores.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.name);
}

// ---- glob_matches -------------------------------------------------------------------------------

struct GlobCase {
    std::string_view name;
    std::string_view pattern;
    std::string_view text;
    bool matches;
};

class GlobTest : public testing::TestWithParam<GlobCase> { };

TEST_P(GlobTest, Matches)
{
    const auto& c = GetParam();
    EXPECT_EQ(glob_matches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

// The star is the one wildcard and matches any run, even an empty one; a question mark stands for
// itself. In `a*b*c` against `aXbYbZc` the first star takes `X` and the second has to grow past a
// `b` to take `YbZ`, so that the final `c` fits. The last row has no `b` in its text, so a matcher
// that retries all the splits between its stars would take very long to refuse it.
constexpr GlobCase glob_cases[] = {
    { "exact", "main", "main", true },
    { "exact_is_case_sensitive", "main", "Main", false },
    { "exact_rejects_longer", "main", "main2", false },
    { "exact_rejects_shorter", "main", "mai", false },
    { "trailing_star_empty_run", "kovra-battle-*", "kovra-battle-", true },
    { "trailing_star_any_run", "kovra-battle-*", "kovra-battle-x-y", true },
    { "trailing_star_needs_prefix", "kovra-battle-*", "kovra-battle", false },
    { "star_alone_matches_empty", "*", "", true },
    { "star_alone_matches_anything", "*", "anything at all", true },
    { "empty_pattern_matches_only_empty", "", "", true },
    { "empty_pattern_rejects_text", "", "a", false },
    { "leading_star", "*-x", "private-x", true },
    { "inner_star_backtracks", "a*b*c", "aXbYbZc", true },
    { "inner_star_missing_tail", "a*b*c", "aXbYbZ", false },
    { "double_star", "a**b", "ab", true },
    { "star_then_literal_repeat", "*ab", "aaab", true },
    { "question_mark_is_literal", "a?c", "abc", false },
    { "question_mark_matches_itself", "a?c", "a?c", true },
    { "pathological_backtracking", "*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false },
};

INSTANTIATE_TEST_SUITE_P(Labels, GlobTest, testing::ValuesIn(glob_cases), case_name<GlobCase>);

// Fails the build, not the test run, if the matcher stops being usable in constant expressions.
static_assert(glob_matches("private-*", "private-1"), "glob_matches is usable at compile time");

// ---- UrlPattern::compile ------------------------------------------------------------------------

struct CompileCase {
    std::string_view name;
    std::string_view text;
    bool compiles;
    // This field and the two after it are read only for patterns that compile, so rows for refused
    // patterns stop at `compiles`.
    std::string_view scheme = {};
    std::string_view host = {};
    bool any_subdomain = false;
};

class UrlPatternCompileTest : public testing::TestWithParam<CompileCase> { };

TEST_P(UrlPatternCompileTest, Compiles)
{
    const auto& c = GetParam();
    auto pattern = UrlPattern::compile(c.text);
    ASSERT_EQ(pattern.has_value(), c.compiles) << c.text;
    // A refused pattern has no parts to compare, and reading through the empty result would be
    // undefined.
    if (!pattern)
        return;
    EXPECT_EQ(pattern->source, c.text);
    EXPECT_EQ(pattern->scheme, c.scheme);
    EXPECT_EQ(pattern->host, c.host);
    EXPECT_EQ(pattern->any_subdomain, c.any_subdomain);
}

// A pattern names an origin and nothing more: a slash, an empty query and an empty fragment are
// tolerated, but a path, port or credentials are refused. Upper case and non-ASCII letters are
// refused too, not converted. The star is accepted only as the whole first label, followed by a
// dot and a host.
constexpr CompileCase compile_cases[] = {
    { "origin", "https://www.kovra.example", true, "https", "www.kovra.example" },
    { "origin_slash", "https://www.kovra.example/", true, "https", "www.kovra.example" },
    { "origin_empty_query_fragment", "https://www.kovra.example/?#", true, "https", "www.kovra.example" },
    { "origin_empty_query_no_path", "https://kovra.example?", true, "https", "kovra.example" },
    { "wildcard_subdomain", "https://*.kovra.example", true, "https", "kovra.example", true },
    { "http_scheme", "http://localhost", true, "http", "localhost" },
    { "non_empty_path", "https://www.kovra.example/app", false },
    { "non_empty_query", "https://www.kovra.example/?a=1", false },
    { "port", "https://www.kovra.example:8443", false },
    { "credentials", "https://user@www.kovra.example", false },
    { "upper_case_host", "https://WWW.kovra.example", false },
    { "upper_case_scheme", "HTTPS://www.kovra.example", false },
    { "wildcard_inside_host", "https://www*.kovra.example", false },
    { "wildcard_without_dot", "https://*kovra.example", false },
    { "bare_wildcard", "https://*", false },
    { "empty_label", "https://a..kovra.example", false },
    { "trailing_dot", "https://kovra.example.", false },
    { "empty_host", "https://", false },
    { "no_scheme", "www.kovra.example", false },
    { "empty_scheme", "://www.kovra.example", false },
    { "non_ascii_host", "https://k\xC3\xB6vra.example", false },
};

INSTANTIATE_TEST_SUITE_P(Patterns, UrlPatternCompileTest, testing::ValuesIn(compile_cases), case_name<CompileCase>);

// Keeps `compile` usable in constant expressions, so that a pattern can be checked during the
// build.
static_assert(UrlPattern::compile("https://*.kovra.example").has_value(), "patterns compile at build time");

// ---- UrlPattern::matches_parts ------------------------------------------------------------------

struct MatchCase {
    std::string_view name;
    std::string_view pattern;
    std::string_view scheme;
    // Empty for a URL that has no host, which matches no pattern.
    std::optional<std::string_view> host;
    bool explicit_port;
    bool credentials;
    bool matches;
};

class UrlPatternMatchTest : public testing::TestWithParam<MatchCase> { };

TEST_P(UrlPatternMatchTest, Matches)
{
    const auto& c = GetParam();
    auto pattern = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(pattern);
    // The parts are passed in directly, so this tests the matching rule without a URL parser in
    // between.
    EXPECT_EQ(pattern->matches_parts(c.scheme, c.host, c.explicit_port, c.credentials), c.matches);
}

constexpr std::string_view exact = "https://www.kovra.example";
constexpr std::string_view any = "https://*.kovra.example";

// An exact pattern needs the same scheme and host. The wildcard needs at least one label before
// `.kovra.example`, and none may be empty: `a.b.kovra.example` passes, `evilkovra.example` lacks
// the dot, and `a..kovra.example` has an empty label. An explicit port or credentials refuse the
// URL even when the host fits.
const MatchCase match_cases[] = {
    { "exact_host", exact, "https", "www.kovra.example", false, false, true },
    { "exact_other_host", exact, "https", "play.kovra.example", false, false, false },
    { "exact_http", exact, "http", "www.kovra.example", false, false, false },
    { "exact_explicit_port", exact, "https", "www.kovra.example", true, false, false },
    { "exact_credentials", exact, "https", "www.kovra.example", false, true, false },
    { "exact_no_host", exact, "https", std::nullopt, false, false, false },
    { "exact_suffix_is_not_enough", exact, "https", "xwww.kovra.example", false, false, false },
    { "any_one_label", any, "https", "play.kovra.example", false, false, true },
    { "any_deep", any, "https", "a.b.kovra.example", false, false, true },
    { "any_bare_domain", any, "https", "kovra.example", false, false, false },
    { "any_glued_label", any, "https", "evilkovra.example", false, false, false },
    { "any_empty_label", any, "https", ".kovra.example", false, false, false },
    { "any_inner_empty_label", any, "https", "a..kovra.example", false, false, false },
    { "any_other_domain", any, "https", "kovra.example.evil.test", false, false, false },
    { "any_http", any, "http", "play.kovra.example", false, false, false },
    { "any_port", any, "https", "play.kovra.example", true, false, false },
};

INSTANTIATE_TEST_SUITE_P(Hosts, UrlPatternMatchTest, testing::ValuesIn(match_cases), case_name<MatchCase>);

// ---- AccessTables::check over small tables -----------------------------------------------------

constexpr std::string_view main_only[] = { "main" };
constexpr std::string_view any_webview[] = { "*" };

// The first grant depends on the window label and the second on the webview label, so a call from
// window `main` matches both and a call from another window just the second.
constexpr std::array<CommandGrant, 2> two_grants = {
    CommandGrant { { GrantContextKind::LocalContent, {} }, main_only, {}, std::nullopt },
    CommandGrant { { GrantContextKind::LocalContent, {} }, {}, any_webview, std::nullopt },
};
constexpr std::array<CommandGrant, 1> local_grant = {
    CommandGrant { { GrantContextKind::LocalContent, {} }, main_only, {}, std::nullopt },
};

// The names are in ascending order, as in the shell's own table. `beta` shares its grant with the
// last row, which stands for a module command.
constexpr std::array<CommandEntry, 3> allowed_rows = {
    CommandEntry { "alpha", two_grants },
    CommandEntry { "beta", local_grant },
    CommandEntry { "plugin:window|title", local_grant },
};
// The same command with the same grant as in the allowed rows, so a `beta` call that would be
// admitted is also denied and the test can see which side wins.
constexpr std::array<CommandEntry, 1> denied_rows = {
    CommandEntry { "beta", local_grant },
};

// Builds tables over the constant arrays above. `own_manifest` decides whether commands without
// the `plugin:` prefix are checked at all, and `with_denied` adds the row that denies `beta`.
AccessTables small_tables(bool own_manifest, bool with_denied)
{
    AccessTables t;
    t.allowed = allowed_rows;
    if (with_denied)
        t.denied = denied_rows;
    t.has_own_manifest = own_manifest;
    return t;
}

TEST(AccessCheck, CarriesEveryMatchingGrantInOrder)
{
    CallerOrigin local { true, nullptr };
    // The tables object is a temporary that ends with this statement. The grants are still usable
    // afterwards because they live in the constant arrays.
    auto both = small_tables(true, false).check("alpha", "main", "w", local);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->size(), 2u);
    EXPECT_TRUE(both->contains(0));
    EXPECT_TRUE(both->contains(1));
    std::vector<const CommandGrant*> seen;
    for (const auto& g : *both)
        seen.push_back(&g);
    ASSERT_EQ(seen.size(), 2u);
    // Comparing addresses, not values, shows that the result refers to the table's own grants in
    // table order and holds no copies.
    EXPECT_EQ(seen[0], &two_grants[0]);
    EXPECT_EQ(seen[1], &two_grants[1]);

    // A webview pattern alone admits, whatever the window label.
    auto webview_only = small_tables(true, false).check("alpha", "other", "w", local);
    ASSERT_TRUE(webview_only.has_value());
    EXPECT_EQ(webview_only->size(), 1u);
    // The index is the grant's position in the table row, not in the result: there is one match,
    // and its index is 1.
    EXPECT_TRUE(webview_only->contains(1));
}

TEST(AccessCheck, RefusesWithTheFixedText)
{
    CallerOrigin local { true, nullptr };
    CallerOrigin remote_without_url { false, nullptr };
    auto tables = small_tables(true, false);
    auto unknown = tables.check("gamma", "main", "main", local);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "Command gamma not allowed by ACL");
    // The command is listed, but labels are case-sensitive and `Main` is not `main`. The text does
    // not reveal that the window was the reason.
    auto wrong_window = tables.check("beta", "Main", "Main", local);
    ASSERT_FALSE(wrong_window.has_value());
    EXPECT_EQ(wrong_window.error().message, "Command beta not allowed by ACL");
    // `beta` is granted to local content only, so a remote caller is refused even from the right
    // window. The null URL has to be tolerated on the way.
    auto remote = tables.check("beta", "main", "main", remote_without_url);
    ASSERT_FALSE(remote.has_value());
    // A prefix or a case variant of a listed name is another name.
    EXPECT_FALSE(tables.check("alph", "main", "main", local).has_value());
    EXPECT_FALSE(tables.check("Alpha", "main", "main", local).has_value());
}

TEST(AccessCheck, DeniedContextRefusesBeforeAllowed)
{
    CallerOrigin local { true, nullptr };
    // Without the denied row this call would be admitted, as window `main` and a local caller
    // satisfy the allowed grant.
    auto refused = small_tables(true, true).check("beta", "main", "main", local);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Command beta not allowed by ACL");
    // The denied row names `beta` alone, so `alpha` passes through the same tables as before.
    EXPECT_TRUE(small_tables(true, true).check("alpha", "main", "main", local).has_value());
}

TEST(AccessCheck, WithoutOwnManifestOnlyModuleCommandsAreChecked)
{
    CallerOrigin local { true, nullptr };
    auto tables = small_tables(false, false);
    // The command is in no row and the labels fit no pattern, yet it is admitted with an empty
    // list of grants. A successful result therefore does not promise that there is a grant to
    // read.
    auto own = tables.check("not_listed", "any", "any", local);
    ASSERT_TRUE(own.has_value());
    EXPECT_TRUE(own->empty());
    // Names with the `plugin:` prefix are still looked up: `set_size` has no row and is refused,
    // while `title` has one and matches on window `main`.
    EXPECT_FALSE(tables.check("plugin:window|set_size", "main", "main", local).has_value());
    EXPECT_TRUE(tables.check("plugin:window|title", "main", "main", local).has_value());
}

// ---- the module manifests ----------------------------------------------------------------------

TEST(ModuleManifests, DefaultSetsGrantNoMutatingWindowCommand)
{
    // These commands change or close windows, create webviews or clear browsing data, so a page
    // should not get them through a default set.
    for (auto name : { "plugin:window|set_size", "plugin:window|close", "plugin:window|set_title",
                       "plugin:webview|create_webview", "plugin:webview|clear_all_browsing_data" }) {
        auto commands = modules::module_command_table();
        auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.full_name == name; });
        // A name that is missing from the module table fails here, so a renamed command can't slip
        // through the check unnoticed, and the end iterator is not read.
        ASSERT_NE(it, commands.end()) << name;
        EXPECT_EQ(it->in_default_set, modules::InDefaultSet::No) << name;
    }
}

} // namespace
} // namespace framework
