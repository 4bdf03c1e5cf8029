// The JSON edge: parse failures become errors, serialization is compact and never throws.
#include "framework/json.hpp"

#include <gtest/gtest.h>

namespace framework {
namespace {

struct ParseCase {
    std::string_view name;
    std::string_view text;
    bool ok;
    std::string_view compact; // re-serialization when ok; a fragment of the error otherwise
};

class ParseJsonTest : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseJsonTest, ParsesOrReports)
{
    const auto& c = GetParam();
    auto r = parse_json(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? to_compact_json(*r) : r.error().message);
    if (c.ok) {
        EXPECT_EQ(to_compact_json(*r), c.compact);
    } else {
        EXPECT_NE(r.error().message.find(c.compact), std::string::npos) << r.error().message;
        EXPECT_FALSE(r.error().message.starts_with("[json.exception")) << r.error().message;
    }
}

const ParseCase parse_cases[] = {
    { "object_keeps_member_order", R"({ "b": 1, "a": [true, null, "x"] })", true, R"({"b":1,"a":[true,null,"x"]})" },
    { "scalar", "  42 ", true, "42" },
    { "unicode_escape", R"("\u2014")", true, "\"\xE2\x80\x94\"" },
    { "big_unsigned", "18446744073709551615", true, "18446744073709551615" },
    { "empty", "", false, "parse error" },
    { "truncated", R"({"a":)", false, "parse error" },
    { "trailing_garbage", "{} x", false, "parse error" },
    { "single_quotes", "{'a':1}", false, "parse error" },
    { "invalid_utf8", "\"\xFF\"", false, "parse error" },
};

INSTANTIATE_TEST_SUITE_P(Texts, ParseJsonTest, testing::ValuesIn(parse_cases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ToCompactJson, ReplacesInvalidUtf8InsteadOfThrowing)
{
    Json value = std::string("a\xFF" "b");
    std::string out;
    ASSERT_NO_THROW(out = to_compact_json(value));
    EXPECT_EQ(out, "\"a\xEF\xBF\xBD" "b\"");
}

TEST(ToCompactJson, EscapesControlCharacters)
{
    EXPECT_EQ(to_compact_json(Json("line\n\"q\"")), R"("line\n\"q\"")");
}

} // namespace
} // namespace framework
