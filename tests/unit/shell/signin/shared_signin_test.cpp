/*
 * Sets KOVRA_SHARED_SIGNIN in the test process and reads the switch back through
 * shell::shared_signin_enabled(). In these rows the switch is on unless the value, stripped of
 * surrounding white space, is a lone `0`; unset, empty and invalid UTF-8 leave it on.
 */
#include "signin/shared_signin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace {

// The switch as each value of KOVRA_SHARED_SIGNIN sets it.
struct SwitchCase {
    std::string_view name;
    std::optional<std::string_view> value; // none: unset
    bool on;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

// Stripping reaches past ASCII, to U+00A0 and U+3000. The not_utf8 literal is split because a hex
// escape swallows all hex digits after it, so the `0` would otherwise join the escape.
const SwitchCase kSwitchCases[] = {
    { "unset", std::nullopt, true },
    { "zero", "0", false },
    { "zero_between_spaces", " 0 ", false },
    { "zero_between_tabs_and_newlines", "\t\n0\r\n", false },
    { "zero_after_no_break_space", "\u00a00\u3000", false },
    { "empty", "", true },
    { "spaces_only", "   ", true },
    { "double_zero", "00", true },
    { "false", "false", true },
    { "no", "no", true },
    { "zero_with_sign", "+0", true },
    { "zero_with_inner_space", "0 0", true },
    { "not_utf8", "\xff" "0", true },
    { "zero_then_invalid_byte", "0\xc3", true },
};

class SharedSigninSwitch : public testing::TestWithParam<SwitchCase> {
protected:
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    void TearDown() override { unsetenv("KOVRA_SHARED_SIGNIN"); }
};

TEST_P(SharedSigninSwitch, ReadsTheVariableAnewAtEveryCall)
{
    const SwitchCase& c = GetParam();
    // The opposite value first, to show that nothing is remembered between calls.
    setenv("KOVRA_SHARED_SIGNIN", c.on ? "0" : "1", 1);
    ASSERT_EQ(shell::shared_signin_enabled(), !c.on);
    // The std::string copy supplies the terminating NUL that setenv needs and a string_view does
    // not promise.
    if (c.value)
        setenv("KOVRA_SHARED_SIGNIN", std::string(*c.value).c_str(), 1);
    else
        unsetenv("KOVRA_SHARED_SIGNIN");
    EXPECT_EQ(shell::shared_signin_enabled(), c.on);
}

INSTANTIATE_TEST_SUITE_P(Values, SharedSigninSwitch, testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
