// The path module's text operations and its directory lookup.
#include "../../../framework/src/modules/path_ops.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

namespace {

namespace path = framework::modules::path;

struct TextCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

std::string case_name(std::string_view name) { return std::string(name); }

class Normalize : public testing::TestWithParam<TextCase> { };
TEST_P(Normalize, FoldsSegments) { EXPECT_EQ(path::normalize(GetParam().input), GetParam().expected); }
const TextCase k_normalize[] = {
    { "Empty", "", "." },
    { "Root", "/", "/" },
    { "RepeatedSlashes", "//a///b//", "/a/b" },
    { "DotSegments", "./a/./b/.", "a/b" },
    { "ParentFolds", "/a/b/../c", "/a/c" },
    { "ParentAboveRootIsDropped", "/../../a", "/a" },
    { "ParentAboveRelativeStartStays", "../a/../../b", "../../b" },
    { "EverythingFoldsAway", "a/..", "." },
    { "DotsInNamesStay", "/a/...b/c.", "/a/...b/c." },
};
INSTANTIATE_TEST_SUITE_P(Path, Normalize, testing::ValuesIn(k_normalize),
                         [](const auto& info) { return case_name(info.param.name); });

class Dirname : public testing::TestWithParam<TextCase> { };
TEST_P(Dirname, DropsTheLastSegment) { EXPECT_EQ(path::dirname(GetParam().input), GetParam().expected); }
const TextCase k_dirname[] = {
    { "Nested", "/a/b/c", "/a/b" },
    { "TopLevel", "/a", "/" },
    { "Root", "/", "/" },
    { "RootRepeated", "///", "/" },
    { "Relative", "a/b", "a" },
    { "BareName", "a", "." },
    { "Empty", "", "." },
    { "TrailingSlash", "/a/b/", "/a" },
    { "RepeatedSeparatorBeforeName", "/a//b", "/a" },
};
INSTANTIATE_TEST_SUITE_P(Path, Dirname, testing::ValuesIn(k_dirname),
                         [](const auto& info) { return case_name(info.param.name); });

struct NameCase {
    std::string_view name;
    std::string_view input;
    std::optional<std::string_view> ext;
    std::optional<std::string_view> basename; // none: an error
    std::optional<std::string_view> extname; // none: an error
};

class Names : public testing::TestWithParam<NameCase> { };
TEST_P(Names, BasenameAndExtname)
{
    const NameCase& c = GetParam();
    auto base = path::basename(c.input, c.ext);
    ASSERT_EQ(base.has_value(), c.basename.has_value());
    if (c.basename) {
        EXPECT_EQ(*base, *c.basename);
    } else {
        EXPECT_EQ(base.error().message, "no file name");
    }
    auto ext = path::extname(c.input);
    ASSERT_EQ(ext.has_value(), c.extname.has_value());
    if (c.extname) {
        EXPECT_EQ(*ext, *c.extname);
    }
}
const NameCase k_names[] = {
    { "File", "/a/b.txt", std::nullopt, "b.txt", "txt" },
    { "StripsGivenSuffix", "/a/b.txt", ".txt", "b", "txt" },
    { "SuffixIsLiteralText", "/a/b.txt", "txt", "b.", "txt" },
    { "SuffixEqualToNameStays", "/a/.txt", ".txt", ".txt", std::nullopt },
    { "OtherSuffixIgnored", "b.txt", ".md", "b.txt", "txt" },
    { "LastOfSeveralDots", "x.tar.gz", std::nullopt, "x.tar.gz", "gz" },
    { "TrailingSlash", "/a/dir/", std::nullopt, "dir", std::nullopt },
    { "HiddenFileHasNoExtension", "/home/.bashrc", std::nullopt, ".bashrc", std::nullopt },
    { "TrailingDotHasNoExtension", "name.", std::nullopt, "name.", std::nullopt },
    { "Root", "/", std::nullopt, std::nullopt, std::nullopt },
    { "Empty", "", std::nullopt, std::nullopt, std::nullopt },
    { "Parent", "a/..", std::nullopt, std::nullopt, std::nullopt },
};
INSTANTIATE_TEST_SUITE_P(Path, Names, testing::ValuesIn(k_names),
                         [](const auto& info) { return case_name(info.param.name); });

struct ListCase {
    std::string_view name;
    std::vector<std::string> parts;
    std::string_view joined;
    std::string_view resolved; // with the working directory "/work/dir"
};

class Lists : public testing::TestWithParam<ListCase> { };
TEST_P(Lists, JoinAndResolve)
{
    const ListCase& c = GetParam();
    EXPECT_EQ(path::join(c.parts), c.joined);
    EXPECT_EQ(path::resolve(c.parts, "/work/dir"), c.resolved);
}
const ListCase k_lists[] = {
    { "None", {}, ".", "/work/dir" },
    { "Relative", { "a", "b/c" }, "a/b/c", "/work/dir/a/b/c" },
    { "LaterAbsolute", { "a", "/b", "c" }, "a/b/c", "/b/c" },
    { "Parents", { "/a/b", "../c" }, "/a/c", "/a/c" },
    { "EmptyPartsSkipped", { "", "a", "", "b" }, "a/b", "/work/dir/a/b" },
    { "ClimbingPastWorkingDir", { "../../../x" }, "../../../x", "/x" },
    { "TrailingSlashes", { "a/", "b/" }, "a/b", "/work/dir/a/b" },
};
INSTANTIATE_TEST_SUITE_P(Path, Lists, testing::ValuesIn(k_lists),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(PathIsAbsolute, OnlyTheLeadingSlashCounts)
{
    EXPECT_TRUE(path::is_absolute("/"));
    EXPECT_TRUE(path::is_absolute("/a/../b"));
    EXPECT_FALSE(path::is_absolute(""));
    EXPECT_FALSE(path::is_absolute("a/b"));
    EXPECT_FALSE(path::is_absolute("~/a"));
}

struct DirectoryCase {
    std::string_view name;
    std::string_view directory;
    std::optional<std::string_view> sub;
    std::string (*expected)();
};

std::string under(const char* base, std::initializer_list<std::string_view> rest)
{
    std::string out = base;
    for (auto part : rest)
        out += "/" + std::string(part);
    return out;
}

class ResolveDirectory : public testing::TestWithParam<DirectoryCase> { };
TEST_P(ResolveDirectory, Resolves)
{
    const DirectoryCase& c = GetParam();
    auto got = path::resolve_directory(c.directory, "example.test.app", c.sub);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.expected());
    EXPECT_TRUE(path::is_absolute(*got));
}
const DirectoryCase k_directories[] = {
    { "Home", "home", std::nullopt, [] { return std::string(g_get_home_dir()); } },
    { "Config", "config", std::nullopt, [] { return std::string(g_get_user_config_dir()); } },
    { "Cache", "cache", std::nullopt, [] { return std::string(g_get_user_cache_dir()); } },
    { "Temp", "temp", std::nullopt, [] { return std::string(g_get_tmp_dir()); } },
    { "AppConfig", "appConfig", std::nullopt, [] { return under(g_get_user_config_dir(), { "example.test.app" }); } },
    { "AppData", "appData", "db/x.sqlite",
      [] { return under(g_get_user_data_dir(), { "example.test.app", "db", "x.sqlite" }); } },
    { "AppCache", "appCache", std::nullopt, [] { return under(g_get_user_cache_dir(), { "example.test.app" }); } },
    { "AppLog", "appLog", std::nullopt, [] { return under(g_get_user_data_dir(), { "example.test.app", "logs" }); } },
    { "SubPathIsNormalized", "config", "./a//b/../c/",
      [] { return under(g_get_user_config_dir(), { "a", "c" }); } },
};
INSTANTIATE_TEST_SUITE_P(Path, ResolveDirectory, testing::ValuesIn(k_directories),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(ResolveDirectoryErrors, UnknownNamesAndUnusableIdentifiers)
{
    auto unknown = path::resolve_directory("Home", "example.test.app", std::nullopt);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "unknown directory Home");

    for (std::string_view identifier : { "", ".", "..", "a/b" }) {
        auto bad = path::resolve_directory("appData", identifier, std::nullopt);
        ASSERT_FALSE(bad.has_value()) << identifier;
        EXPECT_EQ(bad.error().message, "no application identifier");
    }
    // The user's own directories do not need an identifier.
    EXPECT_TRUE(path::resolve_directory("data", "", std::nullopt).has_value());
}

} // namespace
