/*
 * Hands whole argument lists to shell::signin_cli_mode and compares the mode it picks. An option
 * counts in first, second or third place, but must equal the argument in full, letter case
 * included. With both options present State wins in either order.
 */
#include "signin/signin_cli.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

namespace {

using shell::SigninCliMode;

struct Case {
    std::string_view name;
    std::vector<std::string_view> args; // the program name included
    // nullopt means that no argument asked for a sign-in mode, as with a plain start address.
    std::optional<SigninCliMode> mode;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Matching by prefix would accept both options in with_suffix, `=1` and the trailing blank
// included, so that row pins down full equality. option_as_program_name shows that the first
// argument is examined like the others.
const Case kCases[] = {
    { "no_arguments", { "kovra-lorvane" }, std::nullopt },
    { "start_address_only", { "kovra-lorvane", "https://www.kovra.example/app/x" }, std::nullopt },
    { "state", { "kovra-lorvane", "--kovra-signin-state" }, SigninCliMode::State },
    { "signout", { "kovra-lorvane", "--kovra-signout" }, SigninCliMode::SignOut },
    { "state_third_of_three", { "kovra-lorvane", "https://www.kovra.example/", "--kovra-signin-state" },
      SigninCliMode::State },
    { "state_wins_after_signout", { "kovra-lorvane", "--kovra-signout", "--kovra-signin-state" }, SigninCliMode::State },
    { "state_wins_before_signout", { "kovra-lorvane", "--kovra-signin-state", "--kovra-signout" }, SigninCliMode::State },
    { "option_as_program_name", { "--kovra-signout" }, SigninCliMode::SignOut },
    { "other_case", { "kovra-lorvane", "--Kovra-Signin-State", "--KOVRA-SIGNOUT" }, std::nullopt },
    { "with_suffix", { "kovra-lorvane", "--kovra-signin-state=1", "--kovra-signout " }, std::nullopt },
    { "prefix_only", { "kovra-lorvane", "--kovra-sign", "-kovra-signout" }, std::nullopt },
};

class SigninCliModeTest : public ::testing::TestWithParam<Case> { };

TEST_P(SigninCliModeTest, MatchesWholeArgumentsExactly)
{
    EXPECT_EQ(shell::signin_cli_mode(GetParam().args), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Table, SigninCliModeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
