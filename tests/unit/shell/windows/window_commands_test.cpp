#include "windows/page_script.hpp"
#include "windows/window_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

struct LabelCase {
    std::string_view name;
    std::optional<std::string> requested;
    std::string_view expected;
};

const LabelCase kLabelCases[] = {
    { "absent", std::nullopt, "kovra-game" },
    { "empty", std::string(), "kovra-game" },
    { "kept_as_is", std::string("kovra-battle-7"), "kovra-battle-7" },
    { "blanks_and_punctuation_dropped", std::string("my panel!#2_x"), "mypanel2_x" },
    { "non_ascii_dropped", std::string("pa\xd9\x84nel"), "panel" },
    { "only_other_characters", std::string("!!! ..."), "kovra-game" },
    { "sixty_letters_keep_48", std::string(60, 'a'), std::string_view("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa") },
    { "limit_counts_kept_characters", std::string(10, ' ') + std::string(48, 'b') + "c",
      std::string_view("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") },
};

class PanelLabel : public testing::TestWithParam<LabelCase> { };

TEST_P(PanelLabel, Sanitizes)
{
    EXPECT_EQ(shell::panel_window_label(GetParam().requested), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PanelLabel, testing::ValuesIn(kLabelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelInitScript, SetsThePanelAddressThenThePageScript)
{
    auto script = shell::panel_init_script("https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16");
    std::string expected_head = "window.__KV_PANEL_URL=\"https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16\";\n";
    ASSERT_TRUE(script.starts_with(expected_head));
    EXPECT_EQ(script.substr(expected_head.size()), shell::page_script_text());
    EXPECT_EQ(script.find("window.__KV_BOOT_LANG="), std::string::npos) << "panel windows set no boot language";
}

TEST(PanelInitScript, EscapesQuotesAndBackslashes)
{
    auto script = shell::panel_init_script("a\"b\\c");
    EXPECT_TRUE(script.starts_with("window.__KV_PANEL_URL=\"a\\\"b\\\\c\";\n"));
}

} // namespace
