#include "windows/init_script.hpp"
#include "windows/page_script.hpp"

#include <cwrap/gref.hpp>
#include <lorvane/build_settings.hpp>

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <ostream>
#include <string>
#include <string_view>

namespace {

struct DomainCase {
    std::string_view name;
    std::string domain;
};

void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

const DomainCase kDomainCases[] = {
    { "plain", "kovra.example" },
    { "double_quote", "kovra\".example" },
    { "backslash_at_the_end", "kovra.example\\" },
    { "line_break", "kovra\n.example" },
    { "line_separator", "kovra\u2028.example" },
    { "code_after_a_quote", "x\"; throw 1; \"" },
    { "empty", "" },
};

class PageScriptDomain : public testing::TestWithParam<DomainCase> { };

// Whatever the build setting holds, the script parses, and the domain constant holds that text.
TEST_P(PageScriptDomain, IsAStringLiteralInAScriptThatParses)
{
    const std::string script = shell::page_script_for_domain(GetParam().domain);
    EXPECT_EQ(script.find("@LORVANE_PLATFORM_DOMAIN@"), std::string::npos);
    EXPECT_NE(script.find("const PLATFORM_DOMAIN = " + shell::js_string_literal(GetParam().domain) + ";"),
              std::string::npos);

    auto context = cwrap::GRef<JSCContext>::adopt(jsc_context_new());
    JSCException* raw = nullptr;
    const auto result = jsc_context_check_syntax(context.get(), script.data(), static_cast<gssize>(script.size()),
                                                 JSC_CHECK_SYNTAX_MODE_SCRIPT, "page-script.js", 1, &raw);
    auto exception = cwrap::GRef<JSCException>::adopt(raw);
    EXPECT_EQ(result, JSC_CHECK_SYNTAX_RESULT_SUCCESS)
        << (exception ? jsc_exception_get_message(exception.get()) : "no report");
}

INSTANTIATE_TEST_SUITE_P(Table, PageScriptDomain, testing::ValuesIn(kDomainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageScript, CarriesTheConfiguredDomain)
{
    EXPECT_EQ(shell::page_script_text(), shell::page_script_for_domain(build_settings::PLATFORM_DOMAIN));
}

} // namespace
