// The JSON edge: parse failures become errors, serialization is compact and never throws.
#include "framework/json.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace framework {
namespace {

// Checks parse_json and to_compact_json in two ways. A small table fixes exact outputs and error
// fragments, while the larger part runs the same text through nlohmann's own parser and demands
// the same outcome. That comparison covers chosen edge cases, random token sequences and damaged
// variants of a valid text, and it needs no expected values, because nlohmann supplies them at run
// time. The last tests cover how strings are written out.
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
    // Fatal, because the branches below unwrap either the value or the error and need the flag to
    // be right.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? to_compact_json(*r) : r.error().message);
    if (c.ok) {
        EXPECT_EQ(to_compact_json(*r), c.compact);
    } else {
        EXPECT_NE(r.error().message.find(c.compact), std::string::npos) << r.error().message;
        // nlohmann starts its messages with a bracketed exception id; parse_json must hand on only
        // the text after it.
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

// Argument texts are read by a quicker reader where it can; whatever it reads, the outcome must be
// nlohmann's own: the same values with the same number kinds, or the same error text.
std::string kinds(const Json& value)
{
    // Describes a value's shape with its number kinds, which the serialised text hides: a signed
    // and an unsigned 1 both print as 1. For [1,-2,3.5] the result is
    // "array(0=number:u,1=number:i,2=number:f,)".
    std::string out = value.type_name();
    // Unsigned has to be tested first, because nlohmann's is_number_integer is also true for
    // unsigned values.
    if (value.is_number())
        out += value.is_number_unsigned() ? ":u" : value.is_number_integer() ? ":i" : ":f";
    if (value.is_structured()) {
        out += '(';
        for (const auto& [key, item] : value.items())
            out += key + '=' + kinds(item) + ',';
        out += ')';
    }
    return out;
}

struct SameCase {
    std::string_view name;
    std::string text;
};

class ParseJsonAsNlohmann : public testing::TestWithParam<SameCase> { };

// Fails the current test unless parse_json gives what nlohmann gives for `text`.
void expect_same_as_nlohmann(const std::string& text)
{
    std::optional<Json> expected;
    std::string expected_error;
    try {
        // Throws on malformed text; expected then stays empty and the message is kept for the
        // comparison.
        expected = Json::parse(text);
    } catch (const Json::exception& e) {
        expected_error = e.what();
    }
    auto r = parse_json(text);
    // A fatal failure leaves only this helper, not the test that called it, so callers that loop
    // must check HasFailure themselves.
    ASSERT_EQ(r.has_value(), expected.has_value()) << text << " -> " << (r ? to_compact_json(*r) : r.error().message);
    if (expected) {
        EXPECT_EQ(to_compact_json(*r), to_compact_json(*expected)) << text;
        EXPECT_EQ(kinds(*r), kinds(*expected)) << text;
    } else {
        // Compares all of the message after nlohmann's bracketed id, including the position it
        // reports, and not just the fact of failure.
        EXPECT_TRUE(expected_error.ends_with("] " + r.error().message))
            << text << ": " << expected_error << " / " << r.error().message;
    }
}

TEST_P(ParseJsonAsNlohmann, GivesTheSameOutcome) { expect_same_as_nlohmann(GetParam().text); }

// Texts made of JSON's own pieces in random order, and valid texts with one byte changed, cut or
// doubled: the quick reader must never disagree with nlohmann, whatever a page sends.
TEST(ParseJsonAsNlohmannRandom, AgreesOnGeneratedTexts)
{
    const std::string_view pieces[] = { "{", "}", "[", "]", ",", ":", "\"", "\"a\"", "\"\\n\"", "\\",
                                        "\\u00e9", "\\ud83d", "1", "-", "0", "12345678901234567890", ".5",
                                        "e3", "true", "nul", "null", " ", "\n", "\xC3\xA9", "\xE2\x82",
                                        "\xF0\x9F\x98\x80", "\x01", "\"k\":", "{\"a\":[1,2]}" };
    // The fixed seed makes the generated texts repeat from run to run, so a failure can be
    // reproduced with the same standard library.
    std::mt19937 random(20261231);
    // Both bounds of the distribution are inclusive, hence n - 1; n must not be 0, or the
    // subtraction would wrap around. The count below thus runs from 1 to 14 pieces.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t count = 1 + pick(14);
        for (std::size_t i = 0; i < count; ++i)
            text += pieces[pick(std::size(pieces))];
        expect_same_as_nlohmann(text);
        if (testing::Test::HasFailure())
            return;
    }
    const std::string valid = R"({"op":"size","w":[1,-2,3.5,true,null],"s":"ab\"c\u00e9Ã©","o":{"k":[]}})";
    for (std::size_t at = 0; at < valid.size(); ++at) {
        // Some replacements equal the byte already there, such as '{' at position 0, so the
        // unchanged valid text is compared as well.
        for (char byte : { '"', '\\', '{', ']', ',', '1', '\x80', '\0' }) {
            std::string changed = valid;
            changed[at] = byte;
            expect_same_as_nlohmann(changed);
        }
        expect_same_as_nlohmann(valid.substr(0, at));
        // Doubles the byte at this position: at 0 the text starts with "{{". The line before cuts
        // the text off there instead, which at 0 gives the empty text.
        expect_same_as_nlohmann(valid.substr(0, at) + valid.substr(at, 1) + valid.substr(at));
        if (testing::Test::HasFailure())
            return;
    }
}

// nested(2) gives "[[1]]".
std::string nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

std::string big_string_args()
{
    std::string text = R"({"data":")";
    for (int i = 0; i < 200000; ++i)
        text += "QUJD+/09";
    text += R"(\n\"\\\/ caf\u00e9 )" "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" R"(","n":7})";
    return text;
}

// No outcome is listed: whether a text is valid is nlohmann's decision, so rows such as the
// comment or the byte order mark only demand agreement.
const SameCase same_cases[] = {
    { "command_args", R"({"op":"size","width":1000,"height":700.5,"label":null,"on":true,"off":false})" },
    { "white_space", " \t\r\n{ \"a\" :\n[ 1 , 2 ]\t, \"b\" : { } , \"c\" : [ ] }\n " },
    { "integer_kinds", "[0,7,-7,123456789012345678,-123456789012345678]" },
    { "long_integers", "[1234567890123456789,18446744073709551615,18446744073709551616,-9223372036854775808]" },
    { "negative_zero", "[-0]" },
    { "fraction_and_exponent", "[1.5,-0.25,1e3,2E-2,1.0]" },
    { "leading_zero", "[01]" },
    { "lone_minus", "[-]" },
    { "simple_escapes", R"(["\"\\\/\b\f\n\r\t"])" },
    { "unicode_escapes", R"(["\u00e9\ud83d\ude00\u0000"])" },
    { "lone_surrogate_escape", R"(["\ud800"])" },
    { "unknown_escape", R"(["\x"])" },
    { "utf8_of_every_length", "[\"\x7F \xC3\xA9 \xE2\x82\xAC \xED\x9F\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF\"]" },
    { "overlong_utf8", "[\"\xC0\x80\"]" },
    { "surrogate_in_utf8", "[\"\xED\xA0\x80\"]" },
    { "beyond_unicode", "[\"\xF4\x90\x80\x80\"]" },
    { "truncated_utf8", "[\"\xE2\x82\"]" },
    { "raw_control_character", "[\"a\tb\"]" },
    { "repeated_key", R"({"a":1,"b":2,"a":3})" },
    { "deep_nesting", nested(1000) },
    { "nesting_at_the_edge", nested(128) },
    { "trailing_comma_object", R"({"a":1,})" },
    { "trailing_comma_array", "[1,]" },
    { "missing_colon", R"({"a" 1})" },
    { "bad_literal", "[tru]" },
    { "cut_literal", "[nul" },
    { "unclosed_string", R"(["abc)" },
    { "comment", "[1] // no" },
    { "byte_order_mark", "\xEF\xBB\xBF{\"a\":1}" },
    { "two_documents", "{}{}" },
    { "big_string_argument", big_string_args() },
};

INSTANTIATE_TEST_SUITE_P(Texts, ParseJsonAsNlohmann, testing::ValuesIn(same_cases),
                         [](const testing::TestParamInfo<SameCase>& info) { return std::string(info.param.name); });

TEST(ToCompactJson, ReplacesInvalidUtf8InsteadOfThrowing)
{
    // The literal is split because "\xFFb" would be read as one longer hex escape. The stray byte
    // must come out as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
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
