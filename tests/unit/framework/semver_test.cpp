// Semantic version parsing.
#include "framework/context.hpp"

#include <gtest/gtest.h>

namespace framework {
namespace {

struct SemVerCase {
    std::string_view name;
    std::string_view text;
    bool ok;
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string_view pre = {}, build = {};
};

class SemVerTest : public testing::TestWithParam<SemVerCase> { };

TEST_P(SemVerTest, Parses)
{
    const auto& c = GetParam();
    auto v = SemVer::parse(c.text);
    ASSERT_EQ(v.has_value(), c.ok) << c.text;
    if (!v)
        return;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
}

constexpr SemVerCase semver_cases[] = {
    { "product_version", "1.1.0", true, 1, 1, 0 },
    { "zeros", "0.0.0", true, 0, 0, 0 },
    { "pre_release", "1.2.3-rc.1", true, 1, 2, 3, "rc.1" },
    { "build", "1.2.3+build.7", true, 1, 2, 3, "", "build.7" },
    { "pre_and_build", "1.0.0-alpha-1.0+sha.5114f85", true, 1, 0, 0, "alpha-1.0", "sha.5114f85" },
    { "u64_max", "18446744073709551615.0.0", true, 18446744073709551615u, 0, 0 },
    { "overflow", "18446744073709551616.0.0", false },
    { "two_parts", "1.1", false },
    { "four_parts", "1.1.0.16", false },
    { "leading_zero", "01.1.0", false },
    { "empty_part", "1..0", false },
    { "sign", "+1.1.0", false },
    { "letters", "1.a.0", false },
    { "empty", "", false },
    { "empty_pre", "1.0.0-", false },
    { "empty_pre_identifier", "1.0.0-a..b", false },
    { "pre_leading_zero", "1.0.0-01", false },
    { "pre_alnum_leading_zero_ok", "1.0.0-01a", true, 1, 0, 0, "01a" },
    { "empty_build", "1.0.0+", false },
    { "build_leading_zero_ok", "1.0.0+001", true, 1, 0, 0, "", "001" },
    { "bad_character", "1.0.0-a_b", false },
    { "space", "1.0.0 ", false },
};

INSTANTIATE_TEST_SUITE_P(Versions, SemVerTest, testing::ValuesIn(semver_cases),
                         [](const testing::TestParamInfo<SemVerCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace framework
