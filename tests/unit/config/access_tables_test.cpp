/*
 * Checks the access tables the shell gives to the framework: first their shape (manifests,
 * permissions, allowed names, grants), then the answers `check` gives to concrete callers.
 * `tables()` and `own_commands()` are built once on first use, and the tests only read them. The
 * shape tests work out the expected names from the command table and the manifests, while the
 * check tests turn an address into a `Caller` and pass its borrowed origin to `check`. Counts,
 * orders and grant positions are written out as literals, so a change to the commands or grants
 * has to be repeated here.
 */
#include "access_tables.hpp"
#include "command_table.hpp"

#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The names of the shell's own commands, as the access tables are made from them.
const std::vector<std::string_view>& own_commands()
{
    // Built on the first call and then shared. The elements are views, so they depend on the text
    // behind `shell::COMMANDS` staying alive.
    static const auto names = [] {
        std::vector<std::string_view> out;
        for (const auto& row : shell::COMMANDS)
            out.push_back(row.name);
        return out;
    }();
    return names;
}

using framework::AccessTables;
using framework::CallerOrigin;
using framework::GrantContextKind;

// The tests keep pointers and views taken from this object, such as those from `manifest` and
// `find`, so it has to be one long-lived instance and not a new one per call.
const AccessTables& tables()
{
    static const AccessTables t = shell::access_tables();
    return t;
}

// --- Shape ---------------------------------------------------------------------------------------

TEST(Shape, ElevenManifestsInKeyOrder)
{
    std::vector<std::string_view> keys;
    for (const auto& m : tables().manifests)
        keys.push_back(m.key);
    // This is plain byte order: '_' (0x5F) sorts before 'c' (0x63), which puts `__app-acl__`
    // first, and `core` comes before `core:app` because it is a prefix of it.
    EXPECT_EQ(keys, (std::vector<std::string_view> { "__app-acl__", "core", "core:app", "core:event", "core:image",
                                                     "core:menu", "core:path", "core:resources", "core:tray",
                                                     "core:webview", "core:window" }));
    for (const auto& m : tables().manifests) {
        EXPECT_TRUE(m.permission_sets.empty()) << m.key;
        // `is_sorted` with `<` accepts equal neighbours, so this proves the order of the
        // identifiers but not that they are unique.
        EXPECT_TRUE(std::is_sorted(m.permissions.begin(), m.permissions.end(),
                                   [](const auto& a, const auto& b) { return a.identifier < b.identifier; }))
            << m.key;
    }
    // With no denied rows, a refusal in the check tests below means that no allowed grant matched.
    // The own-manifest flag matters too: without it, commands outside the modules would pass
    // unlisted.
    EXPECT_TRUE(tables().denied.empty());
    EXPECT_TRUE(tables().has_own_manifest);
}

// Each own command has exactly an allow- and a deny- permission with '_' turned into '-'.
TEST(Shape, OwnManifestHasAnAllowAndDenyPairPerCommand)
{
    const auto* own = tables().manifest("__app-acl__");
    ASSERT_NE(own, nullptr);
    EXPECT_FALSE(own->default_set.has_value());
    // Twenty commands with two permissions each make 40. The loop finds both halves of each pair,
    // so with distinct names the count leaves no room for a stray permission.
    ASSERT_EQ(own_commands().size(), 20u);
    EXPECT_EQ(own->permissions.size(), 40u);
    for (std::string_view command : own_commands()) {
        // A name such as `tts_stop` gives the stem `tts-stop` and the identifiers `allow-tts-stop`
        // and `deny-tts-stop`. The command inside the rule keeps its underscores.
        std::string stem(command);
        std::replace(stem.begin(), stem.end(), '_', '-');
        const auto* allow = own->find("allow-" + stem);
        const auto* deny = own->find("deny-" + stem);
        ASSERT_TRUE(allow && deny) << command;
        // The whole list is compared, so an extra command in the rule fails just as a wrong one
        // does.
        EXPECT_EQ(std::vector<std::string_view>(allow->allow.begin(), allow->allow.end()),
                  std::vector<std::string_view> { command });
        EXPECT_TRUE(allow->deny.empty()) << command;
        EXPECT_EQ(std::vector<std::string_view>(deny->deny.begin(), deny->deny.end()),
                  std::vector<std::string_view> { command });
        EXPECT_TRUE(deny->allow.empty()) << command;
    }
    // This pair is spelled out by hand, so the mapping is also checked against text that the
    // loop's own replacement did not produce.
    const auto* forget_here = own->find("allow-kovra-signin-forget-here");
    ASSERT_NE(forget_here, nullptr);
    EXPECT_EQ(forget_here->allow.front(), "kovra_signin_forget_here");
}

// The allowed table is exactly the own commands plus what the "core" default set grants through
// the nine module default sets, in ascending byte order.
TEST(Shape, AllowedIsTheOwnCommandsAndTheModuleDefaultSets)
{
    std::set<std::string_view> expected(own_commands().begin(), own_commands().end());
    const auto* core = tables().manifest("core");
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(core->default_set.has_value());
    // `core` defines no permissions itself. It grants through the names of other sets, which are
    // compared here in their stored order, not sorted.
    EXPECT_TRUE(core->permissions.empty());
    EXPECT_EQ(core->default_set->identifier, "default");
    std::vector<std::string_view> sets(core->default_set->permissions.begin(), core->default_set->permissions.end());
    EXPECT_EQ(sets, (std::vector<std::string_view> { "core:path:default", "core:event:default", "core:window:default",
                                                     "core:webview:default", "core:app:default", "core:image:default",
                                                     "core:resources:default", "core:menu:default",
                                                     "core:tray:default" }));
    std::size_t module_permissions = 0;
    for (std::string_view set : sets) {
        // Cutting at the last colon turns `core:path:default` into the manifest key `core:path`.
        // Cutting at the first one would leave `core` for all nine.
        std::string_view key = set.substr(0, set.rfind(':'));
        const auto* module = tables().manifest(key);
        ASSERT_NE(module, nullptr) << key;
        ASSERT_TRUE(module->default_set.has_value()) << key;
        // This adds up what the modules define, whether or not a default set grants it, so 326 is
        // far above the number of allowed names.
        module_permissions += module->permissions.size();
        for (std::string_view id : module->default_set->permissions) {
            // An identifier in a default set has to resolve to a permission of the same module.
            // Only the commands in its allow list join the expected names.
            const auto* rule = module->find(id);
            ASSERT_NE(rule, nullptr) << key << " " << id;
            expected.insert(rule->allow.begin(), rule->allow.end());
        }
    }
    EXPECT_EQ(module_permissions, 326u);

    std::vector<std::string_view> names;
    for (const auto& entry : tables().allowed)
        names.push_back(entry.name);
    // Count and order are read from the vector, because the set built below sorts its elements and
    // drops repeats and could show neither.
    EXPECT_EQ(names.size(), 112u);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()), expected);
}

// The positions matter as well as the contents: 0 is local content, 1 the platform base, 2 the
// named sub-domain and 3 any sub-domain. The check tests below refer to grants by these indexes.
TEST(Shape, EveryCommandHasTheSameFourGrants)
{
    const std::string any_subdomain = "https://*." + std::string(build_settings::PLATFORM_DOMAIN);
    for (const auto& entry : tables().allowed) {
        ASSERT_EQ(entry.grants.size(), 4u) << entry.name;
        EXPECT_EQ(entry.grants[0].context.kind, GrantContextKind::LocalContent) << entry.name;
        EXPECT_EQ(entry.grants[1].context.url.source, build_settings::PLATFORM_BASE) << entry.name;
        EXPECT_EQ(entry.grants[2].context.url.source, build_settings::NAMED_SUBDOMAIN_ORIGIN) << entry.name;
        EXPECT_EQ(entry.grants[3].context.url.source, any_subdomain) << entry.name;
        for (const auto& grant : entry.grants) {
            // Comparing addresses skips the first grant, the one for local content. This works
            // because the loop variable is a reference into `entry.grants` and not a copy.
            if (&grant != &entry.grants[0]) {
                EXPECT_EQ(grant.context.kind, GrantContextKind::RemoteUrl) << entry.name;
            }
            EXPECT_EQ(std::vector<std::string_view>(grant.window_patterns.begin(), grant.window_patterns.end()),
                      (std::vector<std::string_view> { "main", "kovra-battle-*", "private-*" }))
                << entry.name;
            // With no webview patterns the window label alone has to satisfy the grant, next to
            // the caller's origin.
            EXPECT_TRUE(grant.webview_patterns.empty()) << entry.name;
            EXPECT_FALSE(grant.scope_key.has_value()) << entry.name;
        }
    }
}

// --- The access check ----------------------------------------------------------------------------

struct Caller {
    bool local;
    std::optional<framework::Url> url;

    // The origin points into this object's `url`, so the `Caller` has to outlive each use of the
    // result. A caller without an address gives a null pointer.
    CallerOrigin origin() const { return { local, url ? &*url : nullptr }; }
};

// An address that does not parse is recorded as a failure, and the caller comes back remote but
// without a URL. `EXPECT_TRUE` is used because the `ASSERT_` macros need a function that returns
// void.
Caller remote(std::string_view address)
{
    auto url = framework::Url::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    return { false, url ? std::optional(*url) : std::nullopt };
}

Caller local() { return { true, std::nullopt }; }

// One row of the decision table. `name` becomes the last part of the test's name, so it has to be
// unique and made of letters, digits and underscores.
struct Case {
    std::string_view name;
    std::string_view command;
    std::string_view window;
    // When true, `address` is not read and the caller carries no URL.
    bool local;
    std::string_view address; // remote pages
    bool admitted;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in place
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Path, query and fragment are filled in on purpose: the grants name origins, so none of these may
// change the answer.
constexpr std::string_view kPlatformPage = "https://www.kovra.example/any/path?q=1#frag";

// Most rows change one thing from an admitted call: the host, scheme, port, label or command name.
// `kovra-battle-` passes because the star also matches an empty run, while `kovra-battle` lacks
// the dash and fails. `webview_create_not_granted` and `local_page_panel_window` show that a local
// page still needs a listed command and a matching window label.
const Case kCases[] = {
    { "platform_page_in_main", "kovra_app_ready", "main", false, kPlatformPage, true },
    { "platform_root_in_main", "plugin:event|listen", "main", false, "https://www.kovra.example/", true },
    { "named_subdomain", "tts_speak", "main", false, "https://play.kovra.example/game", true },
    { "deep_subdomain", "kovra_window_ctl", "private-7", false, "https://a.b.c.kovra.example/x", true },
    { "bare_domain", "kovra_app_ready", "main", false, "https://kovra.example/", false },
    { "plain_http_platform_host", "kovra_app_ready", "main", false, "http://www.kovra.example/app", false },
    { "plain_http_subdomain", "tts_speak", "main", false, "http://play.kovra.example/", false },
    { "explicit_port", "kovra_app_ready", "main", false, "https://www.kovra.example:8443/app", false },
    { "foreign_host", "kovra_app_ready", "main", false, "https://evil.test/", false },
    { "look_alike_suffix", "kovra_app_ready", "main", false, "https://kovra.example.evil.test/", false },
    { "look_alike_prefix", "kovra_app_ready", "main", false, "https://evilkovra.example/", false },
    { "credentials", "kovra_app_ready", "main", false, "https://user@www.kovra.example/", false },
    { "battle_window_label", "kovra_open_window", "kovra-battle-3", false, kPlatformPage, true },
    { "battle_prefix_alone", "kovra_open_window", "kovra-battle-", false, kPlatformPage, true },
    { "private_window_label", "tts_stop", "private-x", false, kPlatformPage, true },
    { "panel_window_label_own", "kovra_window_ctl", "kovra-game", false, kPlatformPage, false },
    { "panel_window_label_listen", "plugin:event|listen", "kovra-game", false, kPlatformPage, false },
    { "label_capital", "tts_stop", "Main", false, kPlatformPage, false },
    { "label_suffix", "tts_stop", "main2", false, kPlatformPage, false },
    { "battle_without_dash", "tts_stop", "kovra-battle", false, kPlatformPage, false },
    { "private_without_dash", "tts_stop", "private", false, kPlatformPage, false },
    { "local_page_in_main", "kovra_update_begin", "main", true, "", true },
    { "local_page_framework_command", "plugin:app|version", "private-1", true, "", true },
    { "local_page_panel_window", "kovra_update_begin", "kovra-game", true, "", false },
    { "granted_without_body", "kito_devtools", "main", false, kPlatformPage, true },
    { "framework_command_not_granted", "plugin:window|set_size", "main", false, kPlatformPage, false },
    { "webview_create_not_granted", "plugin:webview|create_webview_window", "main", true, "", false },
    { "name_case_differs", "Kovra_app_ready", "main", false, kPlatformPage, false },
    { "unknown_name", "kovra_nothing", "main", false, kPlatformPage, false },
};

// The instances of this fixture run under the suite name `Table/Check`, while the plain tests
// below run under `Check`, so a filter of `Check.*` selects just the latter.
class Check : public testing::TestWithParam<Case> { };

TEST_P(Check, AdmitsOrRefuses)
{
    const auto& c = GetParam();
    // The caller is a named variable because `origin()` hands out a pointer into it.
    Caller caller = c.local ? local() : remote(c.address);
    // The webview label is the window label in this program; no grant names webview patterns.
    auto result = tables().check(c.command, c.window, c.window, caller.origin());
    if (c.admitted) {
        ASSERT_TRUE(result.has_value()) << result.error().message;
        EXPECT_FALSE(result->empty());
    } else {
        ASSERT_FALSE(result.has_value());
        // The text is the same whatever caused the refusal, and it repeats the name as the caller
        // wrote it, for example `Command Kovra_app_ready not allowed by ACL`.
        EXPECT_EQ(result.error().message, "Command " + std::string(c.command) + " not allowed by ACL");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Check, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every command of the table is admitted from the platform's page in the main window, which
// matches the platform grant and the any-sub-domain grant.
TEST(Check, EveryAllowedCommandFromThePlatformPage)
{
    Caller caller = remote(kPlatformPage);
    for (const auto& entry : tables().allowed) {
        auto result = tables().check(entry.name, "main", "main", caller.origin());
        ASSERT_TRUE(result.has_value()) << entry.name;
        // Indexes count from 0, so 1 is the platform base and 3 any sub-domain. A size of 2 rules
        // out the local grant and the named sub-domain.
        EXPECT_EQ(result->size(), 2u) << entry.name;
        EXPECT_TRUE(result->contains(1) && result->contains(3)) << entry.name;
    }
}

// The named sub-domain matches grants 3 and 4; a local page only grant 1.
TEST(Check, MatchingGrantsComeInTableOrder)
{
    Caller play = remote("https://play.kovra.example/");
    auto remote_result = tables().check("tts_stop", "main", "main", play.origin());
    ASSERT_TRUE(remote_result.has_value());
    std::vector<std::string_view> sources;
    for (const auto& grant : *remote_result)
        sources.push_back(grant.context.url.source);
    const std::string any_subdomain = "https://*." + std::string(build_settings::PLATFORM_DOMAIN);
    // Comparing vectors checks the order too: the grant for the named sub-domain has to come
    // before the wider pattern, as in the table.
    EXPECT_EQ(sources, (std::vector<std::string_view> { build_settings::NAMED_SUBDOMAIN_ORIGIN, any_subdomain }));

    auto local_result = tables().check("tts_stop", "main", "main", local().origin());
    ASSERT_TRUE(local_result.has_value());
    EXPECT_EQ(local_result->size(), 1u);
    // Index 0 is what the comment above the test calls grant 1, since `contains` counts from zero.
    EXPECT_TRUE(local_result->contains(0));
}

} // namespace
