#include "startup/start_address.hpp"

#include <lorvane/build_settings.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kBuiltin = build_settings::BUILTIN_START_ADDRESS;

struct Case {
    std::string_view name;
    std::optional<std::string_view> argument;
    std::string_view expected; // the start address
};

// Rows print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    { "no_argument", std::nullopt, kBuiltin },
    { "same_host_other_path_port_query", "https://www.kovra.example:8443/app/other?x=1#top",
      "https://www.kovra.example:8443/app/other?x=1#top" },
    { "kept_as_typed_not_normalised", "https://WWW.Kovra.Example/./app/../app/lorvane",
      "https://WWW.Kovra.Example/./app/../app/lorvane" },
    { "double_quote_in_path", "https://www.kovra.example/app/a\"b", "https://www.kovra.example/app/a\"b" },
    { "trailing_dot_host_is_another_host", "https://www.kovra.example./app", kBuiltin },
    { "http_scheme", "http://www.kovra.example/app/lorvane", kBuiltin },
    { "scheme_in_capitals_is_https", "HTTPS://www.kovra.example/", "HTTPS://www.kovra.example/" },
    { "other_host", "https://evil.test/app/lorvane", kBuiltin },
    { "sub_domain", "https://a.www.kovra.example/", kBuiltin },
    { "bare_domain", "https://kovra.example/", kBuiltin },
    { "host_as_userinfo", "https://www.kovra.example@evil.test/", kBuiltin },
    { "bare_word", "lorvane", kBuiltin },
    { "sign_out_option", "--kovra-signout", kBuiltin },
    { "empty", "", kBuiltin },
    { "not_utf8", "https://www.kovra.example/\xff", kBuiltin },
    { "file_scheme", "file:///etc/passwd", kBuiltin },
};

class StartAddress : public testing::TestWithParam<Case> { };

TEST_P(StartAddress, FollowsTheRule)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::choose_start_address(c.argument), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, StartAddress, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
