#include "own_page.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// Path, query and port do not decide: other_path_and_port passes with port 8443 and a path that
// differs from the current one.
constexpr std::string_view kOwn = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16";

struct Case {
    std::string_view name;
    std::string_view label;
    std::string_view stamped;
    // With nullopt there is no current address to compare, and the row expects a refusal although
    // label and stamp fit.
    std::optional<std::string_view> current;
    bool expected;
};

// Rows print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// In userinfo_trick the text before `@` is user information, so the host is evil.test. A plain
// prefix search for the own host would accept that row and look_alike_suffix.
const Case kCases[] = {
    { "own_page", "main", kOwn, kOwn, true },
    { "other_path_and_port", "main", "https://www.kovra.example:8443/x?y#z", "https://www.kovra.example/other", true },
    { "host_in_capitals", "main", "https://WWW.KOVRA.EXAMPLE/", "https://www.kovra.example/", true },
    { "panel_window_label", "kovra-game", kOwn, kOwn, false },
    { "label_case_differs", "Main", kOwn, kOwn, false },
    { "label_with_blank", "main ", kOwn, kOwn, false },
    { "http_stamped", "main", "http://www.kovra.example/app", kOwn, false },
    { "http_current", "main", kOwn, "http://www.kovra.example/app", false },
    // A page that called and then navigated the window to the platform host does not pass.
    { "sub_domain_called_then_navigated", "main", "https://a.b.kovra.example/x", kOwn, false },
    { "navigated_away_after_call", "main", kOwn, "https://evil.test/", false },
    { "bare_domain", "main", "https://kovra.example/", "https://kovra.example/", false },
    { "look_alike_suffix", "main", "https://www.kovra.example.evil.test/", kOwn, false },
    { "userinfo_trick", "main", "https://www.kovra.example@evil.test/", kOwn, false },
    { "no_current_address", "main", kOwn, std::nullopt, false },
    { "empty_stamp", "main", "", kOwn, false },
    { "local_content", "main", "kovra://localhost/index.html", "kovra://localhost/index.html", false },
    { "about_blank", "main", "about:blank", "about:blank", false },
};

class OwnPage : public testing::TestWithParam<Case> { };

TEST_P(OwnPage, Decides)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::is_own_page_for(c.label, c.stamped, c.current), c.expected);
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique, so a
// new row needs such a name.
INSTANTIATE_TEST_SUITE_P(Table, OwnPage, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
