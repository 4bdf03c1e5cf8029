/*
 * Checks, one table row per test, which locale tags count as Persian. The rows show that blanks
 * around the tag are dropped, ASCII case is ignored and what remains must be a whole language
 * code, optionally followed by a separator and more text.
 */
#include "signin/locale.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Case {
    std::string_view name;
    std::string_view tag;
    bool persian;
};

// For example "  fa_IR \t" is trimmed, cut at the underscore and matched as "fa", while "far"
// fails because a mere prefix is not enough.
constexpr Case CASES[] = {
    { "fa", "fa", true },
    { "upper_case", "FA", true },
    { "fas", "fas", true },
    { "per_with_region", "per_IR", true },
    { "prs_with_dash_region", "prs-AF", true },
    { "pes_with_modifier", "pes@x", true },
    { "fa_locale_with_codeset", "fa_IR.UTF-8", true },
    { "fa_with_codeset_only", "fa.UTF-8", true },
    { "mixed_case", "Fa_ir", true },
    { "surrounding_blanks", "  fa_IR \t", true },
    { "unicode_space_trimmed", "\u3000fa\u00a0", true },
    { "far", "far", false },
    { "single_letter", "f", false },
    { "word_persian", "persian", false },
    { "empty", "", false },
    { "blanks_only", "   ", false },
    { "english", "en_US.UTF-8", false },
    { "separator_first", "_fa", false },
    { "inner_space_not_cut", "fa IR", false },
    { "colon_list_is_not_split", "fa:en", false },
    { "non_ascii_capital_not_folded", "F\xC3\x81", false },
};

class PersianTag : public testing::TestWithParam<Case> { };

TEST_P(PersianTag, Classifies)
{
    EXPECT_EQ(signin::is_persian_tag(GetParam().tag), GetParam().persian) << '"' << GetParam().tag << '"';
}

INSTANTIATE_TEST_SUITE_P(Tags, PersianTag, testing::ValuesIn(CASES),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
