#include "signin/net.hpp"
#include "signin/url.hpp"

#include <lorvane/build_settings.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct EncodeCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

constexpr EncodeCase ENCODE_CASES[] = {
    { "unreserved_kept", "AZaz09-._~", "AZaz09-._~" },
    { "space_slash_tilde", "a b/c~", "a%20b%2Fc~" },
    { "query_characters", "?=&#", "%3F%3D%26%23" },
    { "plus_and_percent", "+%", "%2B%25" },
    { "persian_letter_two_groups", "\xD9\x84", "%D9%84" },
    { "four_byte_character", "\xF0\x9F\x98\x80", "%F0%9F%98%80" },
    { "control_and_nul", std::string_view("\n\0\x7f", 3), "%0A%00%7F" },
    { "upper_case_hex", "\xff", "%FF" },
    { "empty", "", "" },
};

class PercentEncode : public testing::TestWithParam<EncodeCase> { };

TEST_P(PercentEncode, EncodesEveryReservedByte)
{
    EXPECT_EQ(signin::percent_encode_unreserved(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, PercentEncode, testing::ValuesIn(ENCODE_CASES),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

struct PathCase {
    std::string_view name;
    std::string_view address;
    std::string_view path;
};

constexpr PathCase PATH_CASES[] = {
    { "path_and_query", "https://www.kovra.example/app/lorvane?standalone=1", "/app/lorvane?standalone=1" },
    { "authority_only", "https://www.kovra.example", "/" },
    { "query_after_authority", "https://www.kovra.example?x=1", "/?x=1" },
    { "fragment_after_authority", "https://www.kovra.example#top", "/#top" },
    { "double_slash_path", "https://www.kovra.example//a", "/a" },
    { "many_slashes", "https://h////a//b", "/a//b" },
    { "only_slashes", "https://h///", "/" },
    { "bare_path", "/p?q", "/p?q" },
    { "no_scheme_with_authority", "www.kovra.example/x", "/x" },
    { "scheme_without_path", "https://", "/" },
    { "plain_word", "word", "/" },
    { "port_dropped", "https://www.kovra.example:8443/app?a=1#f", "/app?a=1#f" },
    { "fragment_kept_with_slashes", "https://h/p#//x", "/p#//x" },
    { "first_scheme_separator_only", "https://h/r?u=https://x/y", "/r?u=https://x/y" },
    { "surrounding_white_space", " \t https://h/p \n", "/p" },
    { "empty", "", "/" },
    { "question_first_in_authority", "https://user?x@h/p", "/?x@h/p" },
};

class StartPath : public testing::TestWithParam<PathCase> { };

TEST_P(StartPath, KeepsPathQueryAndFragment)
{
    EXPECT_EQ(signin::start_path(GetParam().address), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Addresses, StartPath, testing::ValuesIn(PATH_CASES),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

struct HandoffCase {
    std::string_view name;
    std::string_view ticket;
    std::string_view next;
    std::string_view query;
};

constexpr HandoffCase HANDOFF_CASES[] = {
    { "plain", "T1234567890abcdef", "/app/lorvane?standalone=1&sv=1.1.0.16",
        "ticket=T1234567890abcdef&next=%2Fapp%2Florvane%3Fstandalone%3D1%26sv%3D1.1.0.16" },
    { "ticket_with_reserved_bytes", "a+b/c=", "/", "ticket=a%2Bb%2Fc%3D&next=%2F" },
    { "fragment_in_next", "t", "/#top", "ticket=t&next=%2F%23top" },
    { "empty_values", "", "", "ticket=&next=" },
};

class HandoffUrl : public testing::TestWithParam<HandoffCase> { };

TEST_P(HandoffUrl, BuildsTicketThenNext)
{
    const std::string expected
        = std::string(build_settings::PLATFORM_BASE) + "/api/sso/session?" + std::string(GetParam().query);
    EXPECT_EQ(signin::handoff_url(GetParam().ticket, GetParam().next), expected);
}

INSTANTIATE_TEST_SUITE_P(Tickets, HandoffUrl, testing::ValuesIn(HANDOFF_CASES),
    [](const testing::TestParamInfo<HandoffCase>& info) { return std::string(info.param.name); });

TEST(PlatformBase, IsHttpsHostWithoutTrailingSlash)
{
    EXPECT_EQ(signin::PLATFORM_BASE, "https://" + std::string(build_settings::PLATFORM_HOST));
    EXPECT_FALSE(signin::PLATFORM_BASE.ends_with('/'));
}

TEST(HandoffUrl, StartPathOfTheBuiltInAddressRoundTrips)
{
    const std::string path = signin::start_path(build_settings::BUILTIN_START_ADDRESS);
    EXPECT_EQ(path, "/app/lorvane?standalone=1&sv=1.1.0.16");
    EXPECT_TRUE(signin::handoff_url("ticket-0123456789", path).ends_with("&next=%2Fapp%2Florvane%3Fstandalone%3D1%26sv%3D1.1.0.16"));
}

} // namespace
