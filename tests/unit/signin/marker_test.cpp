/*
 * Tests the marker file "signed-out-at", which stores a time in milliseconds as decimal text.
 * Reading turns anything missing, malformed or refused into 0, while writing stores the current
 * time or, if the stored value is not behind the clock, that value plus one. Most tests plant a
 * file directly, call the read or write function and then inspect the value or the raw bytes.
 * Links, pipes and unsuitable directories are planted as well, to show that they are neither
 * followed nor waited on.
 */
#include "signin/store.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using signin_test::TempDir;

// Truncates an existing file and writes the bytes as they are, including NUL, since the view
// carries its length.
void write_file(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ReadCase {
    std::string_view name;
    std::string_view text;
    std::int64_t value;
};

// Out-of-range numbers give 0 and are not clamped, while both ends of the 64-bit range are
// accepted. A half-written "17000" is a valid number to the reader, which cannot tell that digits
// are missing. The NUL row passes its length because a view built from the literal alone would
// stop at the NUL. The last two rows differ by one blank, so the size limit applies before
// trimming.
constexpr ReadCase READ_CASES[] = {
    { "spaces_and_newline", "  42\n", 42 },
    { "plus_sign", "+7", 7 },
    { "minus_sign", "-3", -3 },
    { "empty", "", 0 },
    { "trailing_letter", "12x", 0 },
    { "one_past_largest", "9223372036854775808", 0 },
    { "largest", "9223372036854775807\n", INT64_MAX },
    { "smallest", "-9223372036854775808", INT64_MIN },
    { "one_below_smallest", "-9223372036854775809", 0 },
    { "leading_zeros", "000123", 123 },
    { "sign_only", "-", 0 },
    { "double_sign", "+-5", 0 },
    { "inner_space", "1 2", 0 },
    { "fraction", "1.5", 0 },
    { "unicode_white_space", "\u2003\u00a01700000000000\u3000\r\n", 1700000000000 },
    { "not_utf8", "12\xff", 0 },
    { "half_written", "17000", 17000 },
    { "nul_inside", std::string_view("12\0", 3), 0 },
    { "sixty_four_bytes", "1                                                              \n", 1 },
    { "sixty_five_bytes", "1                                                               \n", 0 },
};

class MarkerRead : public testing::TestWithParam<ReadCase> { };

TEST_P(MarkerRead, ParsesOrGivesZero)
{
    TempDir dir;
    write_file(dir.path() / "signed-out-at", GetParam().text);
    EXPECT_EQ(signin::read_signed_out_at(dir.path()), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, MarkerRead, testing::ValuesIn(READ_CASES),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(MarkerRead, MissingFileOrDirectoryReadsZero)
{
    TempDir dir;
    EXPECT_EQ(signin::read_signed_out_at(dir.path()), 0);
    EXPECT_EQ(signin::read_signed_out_at(dir.path() / "absent"), 0);
}

TEST(MarkerRead, PlantedPipeDoesNotBlockAndReadsZero)
{
    TempDir dir;
    // A plain open for reading on a pipe without a writer blocks, so a reader that does not guard
    // against it would hang in this test.
    ASSERT_EQ(mkfifo((dir.path() / "signed-out-at").c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(signin::read_signed_out_at(dir.path()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(MarkerRead, SymbolicLinkIsNotFollowed)
{
    TempDir dir;
    write_file(dir.path() / "elsewhere", "99\n");
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "signed-out-at");
    EXPECT_EQ(signin::read_signed_out_at(dir.path()), 0);
}

TEST(MarkerRead, LinkedOrSharedDirectoryIsRefused)
{
    TempDir dir;
    const auto real = dir.path() / "real";
    std::filesystem::create_directory(real);
    // Sets the mode explicitly because the one from create_directory depends on the umask.
    chmod(real.c_str(), 0700);
    write_file(real / "signed-out-at", "5\n");
    // Establishes that the marker is readable, so the zeros below can be put down to the link and
    // to the open mode.
    ASSERT_EQ(signin::read_signed_out_at(real), 5);

    std::filesystem::create_directory_symlink(real, dir.path() / "link");
    EXPECT_EQ(signin::read_signed_out_at(dir.path() / "link"), 0);

    chmod(real.c_str(), 0777);
    EXPECT_EQ(signin::read_signed_out_at(real), 0);
}

TEST(MarkerWrite, FirstWriteStoresNowInDecimalWithNewline)
{
    TempDir dir;
    const auto target = dir.path() / "a" / "b";
    // Taken before the write and compared with a second reading after it, so the stored value is
    // bracketed without assuming how long the write takes.
    const auto before = signin::now_millis();
    signin::write_signed_out_at(target);
    const std::string text = read_file(target / "signed-out-at");
    ASSERT_TRUE(text.ends_with('\n'));
    const auto value = std::stoll(text);
    // Converting back and comparing rules out a plus sign, leading zeros and extra blanks, which
    // stoll alone would accept.
    EXPECT_EQ(std::to_string(value) + "\n", text);
    EXPECT_GE(value, before);
    EXPECT_LE(value, signin::now_millis());
}

TEST(MarkerWrite, FutureValueGrowsByOne)
{
    TempDir dir;
    // Five seconds ahead leaves the stored value in the future when the write runs, so the result
    // must be that value plus one, not the current time.
    const auto future = signin::now_millis() + 5000;
    write_file(dir.path() / "signed-out-at", std::to_string(future) + "\n");
    signin::write_signed_out_at(dir.path());
    EXPECT_EQ(read_file(dir.path() / "signed-out-at"), std::to_string(future + 1) + "\n");
}

TEST(MarkerWrite, EveryWriteIsLargerThanTheLast)
{
    TempDir dir;
    std::int64_t last = 0;
    // Many of these writes fall within the same millisecond, where the clock alone would repeat a
    // value; adding one to the stored value keeps the sequence strictly rising.
    for (int i = 0; i < 50; ++i) {
        signin::write_signed_out_at(dir.path());
        const auto value = signin::read_signed_out_at(dir.path());
        EXPECT_GT(value, last);
        last = value;
    }
}

TEST(MarkerWrite, LargestValueSaturates)
{
    TempDir dir;
    // This is the largest 64-bit value, so adding one would overflow; it has to stay as it is.
    write_file(dir.path() / "signed-out-at", "9223372036854775807\n");
    signin::write_signed_out_at(dir.path());
    EXPECT_EQ(read_file(dir.path() / "signed-out-at"), "9223372036854775807\n");
}

TEST(MarkerWrite, OldOrCorruptValueGivesNow)
{
    TempDir dir;
    // Text that does not parse reads as 0, so the current time is larger and is stored.
    write_file(dir.path() / "signed-out-at", "garbage and more garbage\n");
    const auto before = signin::now_millis();
    signin::write_signed_out_at(dir.path());
    EXPECT_GE(signin::read_signed_out_at(dir.path()), before);
}

TEST(MarkerWrite, RewritesInPlaceKeepingTheInode)
{
    TempDir dir;
    const auto marker = dir.path() / "signed-out-at";
    write_file(marker, "1\n");
    struct stat before {};
    ASSERT_EQ(stat(marker.c_str(), &before), 0);
    signin::write_signed_out_at(dir.path());
    struct stat after {};
    ASSERT_EQ(stat(marker.c_str(), &after), 0);
    // Replacing the file by renaming a new one over it would change the inode number.
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST(MarkerWrite, SymbolicLinkIsNotFollowed)
{
    TempDir dir;
    const auto victim = dir.path() / "victim";
    write_file(victim, "keep");
    std::filesystem::create_symlink(victim, dir.path() / "signed-out-at");
    signin::write_signed_out_at(dir.path());
    EXPECT_EQ(read_file(victim), "keep");
}

TEST(MarkerWrite, DirectoryThatCannotBeMadeIsIgnored)
{
    TempDir dir;
    write_file(dir.path() / "file", "");
    signin::write_signed_out_at(dir.path() / "file" / "sub");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "file" / "sub"));
}

TEST(MarkerWrite, ReportsWhetherTheValueWasWritten)
{
    TempDir dir;
    EXPECT_TRUE(signin::write_signed_out_at(dir.path()));
    write_file(dir.path() / "signed-out-at", "9223372036854775807\n");
    // The largest value cannot grow, yet storing it again still counts as written.
    EXPECT_TRUE(signin::write_signed_out_at(dir.path()));
    std::filesystem::remove(dir.path() / "signed-out-at");
    // The link's target does not exist, so this also covers a write that would otherwise create a
    // file through the link.
    std::filesystem::create_symlink(dir.path() / "elsewhere", dir.path() / "signed-out-at");
    EXPECT_FALSE(signin::write_signed_out_at(dir.path()));
    write_file(dir.path() / "file", "");
    EXPECT_FALSE(signin::write_signed_out_at(dir.path() / "file" / "sub"));
}

TEST(NowMillis, FollowsTheWallClock)
{
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // Allows one second between the two clock readings. Present-day millisecond counts are far
    // below 2^53, so the conversion to double loses nothing.
    EXPECT_NEAR(static_cast<double>(signin::now_millis()), static_cast<double>(system), 1000.0);
}

} // namespace
