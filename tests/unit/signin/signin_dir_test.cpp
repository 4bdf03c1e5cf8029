#include "signin/store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    void set(const char* name, std::optional<std::string> value)
    {
        if (const char* old = std::getenv(name))
            m_saved.emplace_back(name, std::string(old));
        else
            m_saved.emplace_back(name, std::nullopt);
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

struct HashCase {
    std::string_view name;
    std::optional<std::string> home; // none: HOME unset
    std::string_view directory_name;
};

const HashCase HASH_CASES[] = {
    { "home_unset", std::nullopt, "kovra-signin-84222325" },
    { "home_empty", "", "kovra-signin-84222325" },
    { "home_not_utf8", "/home/\xff", "kovra-signin-84222325" },
    { "home_abc", "abc", "kovra-signin-0541574b" },
    { "home_user", "/home/user", "kovra-signin-09ba673d" },
};

class DirectoryName : public testing::TestWithParam<HashCase> { };

TEST_P(DirectoryName, HashesHomeLikeEveryShell)
{
    ScopedEnv env;
    env.set("KOVRA_SIGNIN_DIR", std::nullopt);
    env.set("XDG_RUNTIME_DIR", "/run/user/1000");
    env.set("HOME", GetParam().home);
    EXPECT_EQ(signin::signin_dir(), std::filesystem::path("/run/user/1000") / GetParam().directory_name);
}

INSTANTIATE_TEST_SUITE_P(Homes, DirectoryName, testing::ValuesIn(HASH_CASES),
    [](const testing::TestParamInfo<HashCase>& info) { return std::string(info.param.name); });

TEST(HomeHash, IsTheLow32BitsOf64BitFnv1a)
{
    // Low 32 bits of the 64-bit FNV-1a hashes of "a" (0xaf63dc4c8601ec8c) and "foobar"
    // (0x85944171f73967e8), which differ from the 32-bit variant's 0xe40c292c and 0xbf9cf968.
    EXPECT_EQ(signin::home_hash("a"), 0x8601ec8cu);
    EXPECT_EQ(signin::home_hash("foobar"), 0xf73967e8u);
    EXPECT_EQ(signin::home_hash(""), 0x84222325u);
}

struct BaseCase {
    std::string_view name;
    std::optional<std::string> signin_dir;
    std::optional<std::string> runtime_dir;
    std::optional<std::string> tmpdir;
    std::string expected; // "<name>" stands for kovra-signin-0541574b (HOME=abc)
};

const BaseCase BASE_CASES[] = {
    { "named_directory_wins", "/srv/x y/", "/run/user/1", "/var/tmp", "/srv/x y/" },
    { "named_directory_raw_bytes", " /odd\xff ", "/run/user/1", std::nullopt, " /odd\xff " },
    { "named_empty_ignored", "", "/run/user/1", std::nullopt, "/run/user/1/<name>" },
    { "runtime_directory", std::nullopt, "/run/user/1", "/var/tmp", "/run/user/1/<name>" },
    { "runtime_empty_uses_tmpdir", std::nullopt, "", "/var/tmp", "/var/tmp/<name>" },
    { "tmpdir", std::nullopt, std::nullopt, "/var/tmp", "/var/tmp/<name>" },
    { "default_tmp", std::nullopt, std::nullopt, std::nullopt, "/tmp/<name>" },
    { "empty_tmpdir_uses_tmp", std::nullopt, std::nullopt, "", "/tmp/<name>" },
};

class DirectoryBase : public testing::TestWithParam<BaseCase> { };

TEST_P(DirectoryBase, ChoosesTheBaseInOrder)
{
    ScopedEnv env;
    env.set("HOME", "abc");
    env.set("KOVRA_SIGNIN_DIR", GetParam().signin_dir);
    env.set("XDG_RUNTIME_DIR", GetParam().runtime_dir);
    env.set("TMPDIR", GetParam().tmpdir);
    std::string expected = GetParam().expected;
    if (const auto at = expected.find("<name>"); at != std::string::npos)
        expected.replace(at, 6, "kovra-signin-0541574b");
    EXPECT_EQ(signin::signin_dir().native(), expected);
}

INSTANTIATE_TEST_SUITE_P(Environments, DirectoryBase, testing::ValuesIn(BASE_CASES),
    [](const testing::TestParamInfo<BaseCase>& info) { return std::string(info.param.name); });

TEST(SigninContext, IsBuiltWithTheVaultNamesAndAThreeSecondWait)
{
    const auto context = signin::make_signin_context("/some/dir");
    EXPECT_EQ(std::pair(context.service, context.user), signin::vault_names());
    EXPECT_EQ(context.dir, "/some/dir");
    EXPECT_EQ(context.lock_wait, std::chrono::milliseconds(3000));
    EXPECT_NE(context.client, nullptr);
}

} // namespace
