#include "signin/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

struct DecodeCase {
    std::string_view name;
    std::string_view text;
    bool valid;
    char32_t code_point;
    std::size_t length;
};

constexpr DecodeCase DECODE_CASES[] = {
    { "ascii", "a", true, 'a', 1 },
    { "nul", "\0x"sv, true, 0, 1 },
    { "two_bytes", "\xC3\xA9", true, 0xE9, 2 },
    { "three_bytes", "\xE3\x80\x80", true, 0x3000, 3 },
    { "four_bytes", "\xF0\x9F\x98\x80", true, 0x1F600, 4 },
    { "largest", "\xF4\x8F\xBF\xBF", true, 0x10FFFF, 4 },
    { "noncharacter", "\xEF\xBF\xBF", true, 0xFFFF, 3 },
    { "lone_continuation", "\x80", false, 0, 1 },
    { "overlong_c0", "\xC0\x80", false, 0, 1 },
    { "overlong_c1", "\xC1\xBF", false, 0, 1 },
    { "overlong_three", "\xE0\x80\x80", false, 0, 1 },
    { "overlong_four", "\xF0\x80\x80\x80", false, 0, 1 },
    { "surrogate", "\xED\xA0\x80", false, 0, 1 },
    { "past_largest", "\xF4\x90\x80\x80", false, 0, 1 },
    { "lead_f5", "\xF5\x80\x80\x80", false, 0, 1 },
    { "lead_ff", "\xFF", false, 0, 1 },
    { "truncated", "\xE3\x80", false, 0, 1 },
    { "bad_continuation", "\xE3\x80x", false, 0, 1 },
};

class Decode : public testing::TestWithParam<DecodeCase> { };

TEST_P(Decode, FirstCharacter)
{
    const auto c = signin::decode_utf8_char(GetParam().text);
    EXPECT_EQ(c.valid, GetParam().valid);
    EXPECT_EQ(c.code_point, GetParam().code_point);
    EXPECT_EQ(c.length, GetParam().length);
    EXPECT_EQ(signin::is_utf8(GetParam().text.substr(0, GetParam().valid ? c.length : GetParam().text.size())),
              GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Table, Decode, testing::ValuesIn(DECODE_CASES),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

struct TrimCase {
    std::string_view name;
    std::string_view text;
    std::string_view trimmed;
};

constexpr TrimCase TRIM_CASES[] = {
    { "empty", "", "" },
    { "ascii_blanks", " \t\n\v\f\rx\r\n ", "x" },
    { "only_blanks", " \u3000\u00a0 ", "" },
    { "unicode_both_ends", "\u2028\u00a0x y\u205f\u3000", "x y" },
    { "every_space", "\u0085\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2029\u202fx",
      "x" },
    { "not_white_space", "\u200bx\u180e\u001c", "\u200bx\u180e\u001c" },
    { "inner_kept", "a \u3000 b", "a \u3000 b" },
    { "nul_kept", "\0 x"sv, "\0 x"sv },
    { "not_utf8_ascii_only", " \u3000\xff\u3000 ", "\u3000\xff\u3000" },
};

class Trim : public testing::TestWithParam<TrimCase> { };

TEST_P(Trim, RemovesWhiteSpaceAtBothEnds)
{
    EXPECT_EQ(signin::trim_unicode_whitespace(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Table, Trim, testing::ValuesIn(TRIM_CASES),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

} // namespace
