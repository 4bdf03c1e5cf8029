#include "startup/locale_env.hpp"

#include <lorvane/build_settings.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

using shell::LocaleEnv;

constexpr std::string_view kPersian = build_settings::PERSIAN_DISPLAY_NAME;
constexpr std::string_view kLatin = "Lorvane";
const std::optional<std::string> unset;

struct NameCase {
    std::string_view name;
    LocaleEnv env; // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::string_view expected;
};

// Rows print as their names in test listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const NameCase kNameCases[] = {
    { "nothing_set", { unset, unset, unset, unset }, kLatin },
    { "lang_persian", { unset, unset, unset, "fa_IR.UTF-8" }, kPersian },
    { "lang_english", { unset, unset, unset, "en_US.UTF-8" }, kLatin },
    { "c_locale_ignores_language", { "fa", unset, unset, "C" }, kLatin },
    { "c_dot_locale_ignores_language", { "fa", unset, unset, "C.UTF-8" }, kLatin },
    { "posix_locale_ignores_language", { "fa", "POSIX", unset, unset }, kLatin },
    { "language_decides", { "fa:en", unset, unset, "en_US.UTF-8" }, kPersian },
    { "language_first_piece_english", { "en:fa", unset, unset, "fa_IR.UTF-8" }, kLatin },
    { "language_blank_pieces_skipped", { " : fa", unset, unset, "en_US" }, kPersian },
    { "language_only_blanks_and_colons", { " : ", unset, unset, "fa" }, kPersian },
    { "language_without_locale", { "fa", unset, unset, unset }, kLatin },
    { "lc_all_blank_skipped", { unset, "   ", "fa_IR", "en_US" }, kPersian },
    { "lc_all_wins", { unset, "en_US", "fa_IR", "fa_IR" }, kLatin },
    { "lc_messages_before_lang", { unset, unset, "prs_AF", "en_US" }, kPersian },
    { "unicode_blanks_trimmed", { unset, "\u3000\u00a0", unset, "\u2003fa_IR\u0085" }, kPersian },
    { "language_piece_trimmed", { "\tpes :en", unset, unset, "en_US" }, kPersian },
    { "invalid_utf8_counts_as_unset", { unset, "fa\xff", unset, "en_US" }, kLatin },
    { "invalid_language_counts_as_unset", { "fa\xc0", unset, unset, "en_US" }, kLatin },
    { "c_prefix_without_dot_is_a_locale", { "fa", unset, unset, "Cfa" }, kPersian },
    { "lowercase_c_is_a_locale", { "fa", unset, unset, "c" }, kPersian },
    { "capital_tag", { unset, unset, unset, "FA" }, kPersian },
};

class DisplayName : public testing::TestWithParam<NameCase> { };

TEST_P(DisplayName, FollowsTheLocale)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::localized_display_name(c.env), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayName, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LangCase {
    std::string_view name;
    LocaleEnv env;
    std::string_view expected;
};

// Rows print as their names in test listings.
void PrintTo(const LangCase& c, std::ostream* os) { *os << c.name; }

const LangCase kLangCases[] = {
    { "nothing_set", { unset, unset, unset, unset }, "" },
    { "lang_persian", { unset, unset, unset, "fa_IR.UTF-8" }, "fa" },
    { "one_letter_lc_all_skipped", { unset, "C.UTF-8", unset, "de_DE.UTF-8" }, "de" },
    { "posix_gives_nothing", { unset, unset, unset, "POSIX" }, "" },
    { "hyphen_cut", { unset, unset, "zh-Hant-TW", unset }, "zh" },
    { "lower_cased", { unset, unset, unset, "EN_us" }, "en" },
    { "at_cut", { unset, unset, unset, "sr@latin" }, "sr" },
    { "three_letters_skipped", { unset, "fas_IR", unset, "ru_RU" }, "ru" },
    { "language_not_read", { "fa", unset, unset, unset }, "" },
    { "not_trimmed", { unset, " fa", unset, "de" }, "de" },
    { "empty_skipped", { unset, "", "", "it" }, "it" },
    { "invalid_utf8_skipped", { unset, "f\xff", unset, "pt_BR" }, "pt" },
    { "two_byte_letter_kept", { unset, unset, unset, "\xc3\x89" }, "\xc3\xa9" },
    { "dotted_capital_i_lowers_to_three_bytes", { unset, "\xc4\xb0x", unset, "nl" }, "nl" },
    { "kelvin_signs_shrink", { unset, "\xe2\x84\xaa\xe2\x84\xaa", unset, unset }, "kk" },
    { "lc_all_first", { unset, "sv_SE", "fi_FI", "da_DK" }, "sv" },
};

class BootLanguage : public testing::TestWithParam<LangCase> { };

TEST_P(BootLanguage, FollowsTheLocale)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::boot_language(c.env), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BootLanguage, testing::ValuesIn(kLangCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
