#include "windows/init_script.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <signin/text.hpp>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

struct LiteralCase {
    std::string_view name;
    std::string text;
    std::string_view expected; // the literal, quotes included
};

// Rows print as their names in test listings.
void PrintTo(const LiteralCase& c, std::ostream* os) { *os << c.name; }

const LiteralCase kLiteralCases[] = {
    { "empty", "", R"("")" },
    { "plain", "https://www.kovra.example/app", R"("https://www.kovra.example/app")" },
    { "double_quote", "a\"b", R"("a\"b")" },
    { "backslash", "a\\b", R"("a\\b")" },
    { "single_quote_kept", "it's", R"("it's")" },
    { "tab_cr_lf", "\t\r\n", R"("\t\r\n")" },
    { "nul", "a\0b"s, R"("a\0b")" },
    { "nul_before_digit", "\0"s "7", R"("\u{0}7")" },
    { "other_controls", "\x01\x1f\x7f\x0b", R"("\u{1}\u{1f}\u{7f}\u{b}")" },
    { "c1_control", "\u0085", R"("\u{85}")" },
    { "line_and_paragraph_separators", "\u2028\u2029", R"("\u{2028}\u{2029}")" },
    { "no_break_space", "a\u00a0b", R"("a\u{a0}b")" },
    { "format_character", "\u200b\ufeff", R"("\u{200b}\u{feff}")" },
    { "non_ascii_letters_kept", "\u0644\u0648\u0631\u0648\u0627\u0646 \u00e9", "\"\u0644\u0648\u0631\u0648\u0627\u0646 \u00e9\"" },
    { "astral_kept", "\U0001F600", "\"\U0001F600\"" },
    { "private_use", "\ue000", R"("\u{e000}")" },
    { "invalid_bytes_replaced", "a\xff\xc3", R"("a\u{fffd}\u{fffd}")" },
    { "script_end_tag_kept", "</script>", R"("</script>")" },
};

class JsLiteral : public testing::TestWithParam<LiteralCase> { };

TEST_P(JsLiteral, Escapes)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::js_string_literal(c.text), c.expected);
}

// The code points of `text`, as JSON, the way the engine below reports them.
std::string code_points_json(std::string_view text)
{
    std::string out = "[";
    while (!text.empty()) {
        auto c = signin::decode_utf8_char(text);
        text.remove_prefix(c.length);
        if (out.size() > 1)
            out += ",";
        out += std::to_string(static_cast<unsigned>(c.code_point));
    }
    return out + "]";
}

// The literal, evaluated by a real JavaScript engine in strict mode (where legacy octal escapes
// are errors), gives back exactly the characters of the text.
TEST_P(JsLiteral, EvaluatesBackToTheText)
{
    const auto& c = GetParam();
    if (c.name == "invalid_bytes_replaced")
        GTEST_SKIP() << "not text to begin with";
    auto context = cwrap::GRef<JSCContext>::adopt(jsc_context_new());
    auto source = "'use strict';JSON.stringify(Array.from(" + shell::js_string_literal(c.text)
        + ", (ch) => ch.codePointAt(0)))";
    auto value = cwrap::GRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), source.c_str(), -1));
    auto* exception = jsc_context_get_exception(context.get());
    ASSERT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
    cwrap::GUnique<gchar> back(jsc_value_to_string(value.get()));
    EXPECT_EQ(std::string_view(back.get()), code_points_json(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, JsLiteral, testing::ValuesIn(kLiteralCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitScript, GlobalsThenThePageScript)
{
    auto script = shell::build_init_script("https://www.kovra.example/a\"b", "fa", "/* page */\nrun();");
    EXPECT_EQ(script,
              "window.__KV_PANEL_URL=\"https://www.kovra.example/a\\\"b\";\n"
              "window.__KV_BOOT_LANG=\"fa\";\n"
              "/* page */\nrun();");
}

TEST(InitScript, EmptyBootLanguageIsAnEmptyLiteral)
{
    auto script = shell::build_init_script("https://x/", "", "");
    EXPECT_EQ(script, "window.__KV_PANEL_URL=\"https://x/\";\nwindow.__KV_BOOT_LANG=\"\";\n");
}

} // namespace
