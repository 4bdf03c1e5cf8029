// The path module's text operations and its directory lookup.
#include "../../../framework/src/modules/path_ops.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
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
    } else {
        EXPECT_EQ(ext.error().message, c.basename ? "no extension" : "no file name");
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

// The directories are read from a home of the test's own: HOME, TMPDIR and the XDG variables name
// folders under one temporary root, and its user-dirs.dirs names three of the user's special
// folders. GLib reads them once, on first use, so they are set while the program starts, before
// any test runs.
class DirectoryFixture {
public:
    DirectoryFixture()
    {
        // Not g_dir_make_tmp: that would make GLib read TMPDIR before it is set.
        std::string pattern = (std::filesystem::temp_directory_path() / "modules-path-XXXXXX").string();
        g_assert(mkdtemp(pattern.data()));
        m_root = pattern;
        for (auto [variable, folder] : k_variables)
            g_setenv(variable, (m_root + "/" + folder).c_str(), TRUE);
        g_mkdir_with_parents((m_root + "/config").c_str(), 0700);
        const std::string dirs = "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                 "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                                 "XDG_DOWNLOAD_DIR=\"" + m_root + "/elsewhere/Incoming\"\n";
        g_assert(g_file_set_contents((m_root + "/config/user-dirs.dirs").c_str(), dirs.c_str(), -1, nullptr));
    }
    ~DirectoryFixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string at(std::string_view rest) const { return m_root + "/" + std::string(rest); }

private:
    static constexpr std::pair<const char*, const char*> k_variables[] = {
        { "HOME", "home" },
        { "TMPDIR", "tmp" },
        { "XDG_CONFIG_HOME", "config" },
        { "XDG_DATA_HOME", "data" },
        { "XDG_CACHE_HOME", "cache" },
        { "XDG_RUNTIME_DIR", "run" },
    };
    std::string m_root;
};

const DirectoryFixture k_fixture;

struct DirectoryCase {
    std::string_view name;
    std::string_view directory;
    std::optional<std::string_view> sub;
    std::string_view expected; // below the fixture's root
};

class ResolveDirectory : public testing::TestWithParam<DirectoryCase> { };
TEST_P(ResolveDirectory, Resolves)
{
    const DirectoryCase& c = GetParam();
    auto got = path::resolve_directory(c.directory, "example.test.app", c.sub);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, k_fixture.at(c.expected));
}
const DirectoryCase k_directories[] = {
    { "Home", "home", std::nullopt, "home" },
    { "Config", "config", std::nullopt, "config" },
    { "Data", "data", std::nullopt, "data" },
    { "LocalData", "localData", std::nullopt, "data" },
    { "Cache", "cache", std::nullopt, "cache" },
    { "Runtime", "runtime", std::nullopt, "run" },
    { "Temp", "temp", std::nullopt, "tmp" },
    { "Desktop", "desktop", std::nullopt, "home/Desk" },
    { "Documents", "documents", std::nullopt, "home/Papers" },
    { "DownloadsOutsideHome", "downloads", std::nullopt, "elsewhere/Incoming" },
    { "AppConfig", "appConfig", std::nullopt, "config/example.test.app" },
    { "AppData", "appData", "db/x.sqlite", "data/example.test.app/db/x.sqlite" },
    { "AppLocalData", "appLocalData", std::nullopt, "data/example.test.app" },
    { "AppCache", "appCache", std::nullopt, "cache/example.test.app" },
    { "AppLog", "appLog", std::nullopt, "data/example.test.app/logs" },
    { "SubPathIsNormalized", "config", "./a//b/../c/", "config/a/c" },
    { "AbsoluteSubPathStaysBelow", "appCache", "/img", "cache/example.test.app/img" },
    { "EmptySubPathAddsNothing", "documents", "", "home/Papers" },
};
INSTANTIATE_TEST_SUITE_P(Path, ResolveDirectory, testing::ValuesIn(k_directories),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(ResolveDirectoryErrors, UnknownNamesUnnamedFoldersAndUnusableIdentifiers)
{
    auto unknown = path::resolve_directory("Home", "example.test.app", std::nullopt);
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().message, "unknown directory Home");

    // user-dirs.dirs names no music folder, and nothing else stands in for it.
    auto music = path::resolve_directory("music", "example.test.app", std::nullopt);
    ASSERT_FALSE(music.has_value());
    EXPECT_EQ(music.error().message, "no music directory");

    for (std::string_view identifier : { "", ".", "..", "a/b" }) {
        auto bad = path::resolve_directory("appData", identifier, std::nullopt);
        ASSERT_FALSE(bad.has_value()) << identifier;
        EXPECT_EQ(bad.error().message, "no application identifier");
    }
    // The user's own directories do not need an identifier.
    EXPECT_TRUE(path::resolve_directory("data", "", std::nullopt).has_value());
}

} // namespace
