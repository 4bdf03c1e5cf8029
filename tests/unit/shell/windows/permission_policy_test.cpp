#include "windows/permission_policy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using shell::PermissionKind;

constexpr std::string_view kHost = "www.kovra.example";

struct Case {
    std::string_view name;
    std::optional<std::string_view> current;
    std::optional<std::string_view> allowed_host;
    PermissionKind kind;
    bool expected;
};

// Rows print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    { "geolocation_on_platform_host", "https://www.kovra.example/app", kHost, PermissionKind::Geolocation, true },
    { "user_media_on_platform_host", "https://www.kovra.example/app", kHost, PermissionKind::UserMedia, true },
    { "other_port_same_host", "https://www.kovra.example:8443/", kHost, PermissionKind::UserMedia, true },
    { "notification_on_platform_host", "https://www.kovra.example/app", kHost, PermissionKind::Other, false },
    { "foreign_host", "https://evil.test/", kHost, PermissionKind::Geolocation, false },
    { "sub_domain", "https://a.b.kovra.example/", kHost, PermissionKind::Geolocation, false },
    { "bare_domain", "https://kovra.example/", kHost, PermissionKind::UserMedia, false },
    { "no_address", std::nullopt, kHost, PermissionKind::Geolocation, false },
    { "unparsable_address", "not a url", kHost, PermissionKind::Geolocation, false },
    { "address_without_host", "about:blank", kHost, PermissionKind::Geolocation, false },
    { "no_allowed_host", "https://www.kovra.example/", std::nullopt, PermissionKind::Geolocation, false },
};

class Permission : public testing::TestWithParam<Case> { };

TEST_P(Permission, Decides)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::permission_allowed(c.current, c.allowed_host, c.kind), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Permission, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PermissionHost, IsTheParsedHostOfTheStartAddress)
{
    EXPECT_EQ(shell::permission_host("https://WWW.Kovra.Example:8443/app"), "www.kovra.example");
    EXPECT_EQ(shell::permission_host("not a url"), std::nullopt);
    EXPECT_EQ(shell::permission_host("data:text/plain,x"), std::nullopt);
}

} // namespace
