#include "update/update_slot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using shell::decode_base64_lenient;
using shell::sanitize_installer_name;

struct NameCase {
    std::string_view name;
    std::string filename;
    std::string expected; // the installer name, or the error text
    bool ok;
};

const NameCase kNameCases[] = {
    { "plain_appimage", "Lorvane-1.2.AppImage", "Lorvane-1.2.AppImage", true },
    { "forward_slash_dirs", "a/b/setup.exe", "setup.exe", true },
    { "back_slash_dirs", "C:\\dl\\Setup.MSI", "Setup.MSI", true },
    { "capital_suffix", "UPDATE.DEB", "UPDATE.DEB", true },
    { "blanks_and_non_ascii_dropped", "my setup\xd9\x84 v2.deb", "mysetupv2.deb", true },
    { "dots_trimmed", "..x.deb..", "x.deb", true },
    { "two_dots_then_deb", "..deb", "unsupported installer kind", false },
    { "dots_only", "....", "bad installer name", false },
    { "empty", "", "bad installer name", false },
    { "trailing_slash", "dir/", "bad installer name", false },
    { "no_kind", "notes.txt", "unsupported installer kind", false },
    { "exact_128", std::string(124, 'a') + ".deb", std::string(124, 'a') + ".deb", true },
    { "over_128", std::string(125, 'a') + ".deb", "bad installer name", false },
};

class InstallerName : public testing::TestWithParam<NameCase> { };

TEST_P(InstallerName, Sanitizes)
{
    const auto& c = GetParam();
    auto result = sanitize_installer_name(c.filename);
    ASSERT_EQ(result.has_value(), c.ok) << (result ? *result : result.error());
    EXPECT_EQ(c.ok ? *result : result.error(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, InstallerName, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct Base64Case {
    std::string_view name;
    std::string_view data;
    std::string expected; // decoded bytes
    bool ok;
};

const Base64Case kBase64Cases[] = {
    { "full_groups", "aGVsbG8h", "hello!", true },
    { "padding", "aGk=", "hi", true },
    { "no_padding_three_symbols", "aGk", "hi", true },
    { "two_symbols", "aA", "h", true },
    { "single_last_symbol_gives_nothing", "aGVsbG8hQ", "hello!", true },
    { "line_breaks_every_76", "aGVs\r\nbG8h\n", "hello!", true },
    { "tabs_and_spaces", " a G\tV s b G 8 h ", "hello!", true },
    { "first_equals_ends_data", "aGk=aGVsbG8h", "hi", true },
    { "begins_with_equals", "=aGk", "", true },
    { "empty", "", "", true },
    { "only_blanks", "  \n\t", "", true },
    { "plus_and_slash", "+/+/", "\xfb\xff\xbf", true },
    { "url_safe_dash", "ab-c", "bad base64", false },
    { "url_safe_underscore", "ab_c", "bad base64", false },
    { "non_ascii", "ab\xc3\xa9", "bad base64", false },
    { "garbage_after_equals_ignored", "aGk=-_*", "hi", true },
    { "break_inside_a_group", "aGV\nsbG8h", "hello!", true },
    { "blanks_between_groups", "aGVs bG8h Q", "hello!", true },
    { "bad_after_whole_groups", "aGVsbG8h*", "bad base64", false },
    { "equals_after_whole_groups", "aGVsbG8h=aGk", "hello!", true },
};

// Chunks are mostly whole groups; a long text, plain and broken into lines, gives its bytes back.
TEST(Base64Long, DecodesWhatWasEncoded)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    for (int i = 0; i < 100001; ++i)
        bytes.push_back(static_cast<char>((i * 7919 + i / 256) & 0xFF));
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        if (n > 1)
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        for (std::size_t k = 0; k < 4; ++k)
            encoded += k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=';
    }
    std::string lines;
    for (std::size_t i = 0; i < encoded.size(); i += 76)
        lines += encoded.substr(i, 76) + "\r\n";
    for (const auto& text : { encoded, lines }) {
        auto result = decode_base64_lenient(text);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(std::string(result->begin(), result->end()) == bytes);
    }
}

class Base64 : public testing::TestWithParam<Base64Case> { };

TEST_P(Base64, Decodes)
{
    const auto& c = GetParam();
    auto result = decode_base64_lenient(c.data);
    ASSERT_EQ(result.has_value(), c.ok);
    if (c.ok)
        EXPECT_EQ(std::string(result->begin(), result->end()), c.expected);
    else
        EXPECT_EQ(result.error(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64, testing::ValuesIn(kBase64Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Progress, PercentRoundsHalfAwayAndCaps)
{
    EXPECT_EQ(shell::progress_percent(0, 0), -1);
    EXPECT_EQ(shell::progress_percent(5, 0), -1);
    EXPECT_EQ(shell::progress_percent(1, 200), 1);
    EXPECT_EQ(shell::progress_percent(199, 200), 100);
    EXPECT_EQ(shell::progress_percent(200, 200), 100);
    EXPECT_EQ(shell::progress_percent(300, 200), 100);
    EXPECT_EQ(shell::progress_percent(512, 2048), 25);
}

TEST(Progress, PayloadIsCompactInMemberOrder)
{
    EXPECT_EQ(shell::progress_payload({ 512, 2048, 25 }).dump(), R"({"received":512,"total":2048,"percent":25})");
    EXPECT_EQ(shell::progress_payload({ 7, 0, -1 }).dump(), R"({"received":7,"total":0,"percent":-1})");
    EXPECT_EQ(shell::progress_payload({ UINT64_MAX, UINT64_MAX, 100 }).dump(),
              R"({"received":18446744073709551615,"total":18446744073709551615,"percent":100})");
}

TEST(Slot, HolderThatThrowsPoisonsIt)
{
    shell::UpdateSlot slot;
    {
        auto guard = slot.lock();
        ASSERT_TRUE(guard);
        guard->download() = shell::PendingDownload { "/tmp/x.deb", 0, 0, {} };
    }
    ASSERT_TRUE(slot.lock()) << "a normal release keeps the slot usable";
    try {
        auto guard = slot.lock();
        throw std::runtime_error("disk gone");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(slot.lock()) << "state poisoned";
}

} // namespace
