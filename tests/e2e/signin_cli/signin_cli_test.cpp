// The command-line sign-in modes of the real kovra-lorvane in the test world (no display, so a
// mode that reached the window code would fail): their lines, streams and exit statuses, against
// the fake platform and the real Secret Service.
#include "signin_test_world.hpp"

#include <signin/store.hpp>
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace signin_world;
using test_support::ChildProcess;

// The status stays -1 for a program that did not end, which matches neither of the expected exit
// codes 0 and 2.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// Waits up to 30 s. A timeout is recorded with EXPECT because ASSERT can't be used in a function
// that returns a value, so the caller still gets a Ran, with status -1.
Ran run_program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {})
{
    auto child = ChildProcess::spawn(argv, env);
    auto status = child->wait(30s);
    EXPECT_TRUE(status.has_value()) << "the program did not end; it wrote: " << child->stderr_text();
    return { status.value_or(-1), child->stdout_text(), child->stderr_text() };
}

// Puts LORVANE_PROGRAM in front of the arguments. The shell in the name is that program, not sh.
Ran run_shell(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> argv { LORVANE_PROGRAM };
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, env);
}

// Stores `value` as the record's secret the way another client of the Secret Service would.
void store_with_secret_tool(const std::string& value)
{
    // The value and the service name travel as $1 and $2 (the second "sh" is $0), so the JSON
    // needs no quoting. printf %s adds no newline, which would otherwise become part of the
    // secret.
    auto run = run_program({ "sh", "-c",
                             "printf %s \"$1\" | secret-tool store --label=peer service \"$2\" username shared "
                             "target default",
                             "sh", value, std::string(signin::vault_names().first) });
    // A fatal failure returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_EQ(run.status, 0) << run.err;
}

// What the vault holds before the program starts. NotARecord is a secret that exists but can't be
// read as a record.
enum class Seed { None, Record, NotARecord };

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores. The line is the whole expected standard output, newline included.
struct StateCase {
    std::string_view name;
    Seed seed;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string_view line;
};

// GoogleTest finds this by argument-dependent lookup, so it must share the namespace of StateCase.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Beyond the plain cases, the table fixes three rules: the option counts at a later position too,
// it wins over the sign-out option in either order, and switching shared sign-in off does not
// change the answer.
const StateCase kStateCases[] = {
    { "no_record", Seed::None, { "--kovra-signin-state" }, {}, "shared sign-in: signed out\n" },
    { "record", Seed::Record, { "--kovra-signin-state" }, {}, "shared sign-in: signed in\n" },
    { "stored_value_not_a_record", Seed::NotARecord, { "--kovra-signin-state" }, {}, "shared sign-in: signed out\n" },
    { "shared_signin_off", Seed::Record, { "--kovra-signin-state" }, { { "KOVRA_SHARED_SIGNIN", "0" } },
      "shared sign-in: signed in\n" },
    { "third_of_three_arguments", Seed::Record, { "https://www.kovra.example/app/x", "x", "--kovra-signin-state" }, {},
      "shared sign-in: signed in\n" },
    { "with_signout_after", Seed::Record, { "--kovra-signin-state", "--kovra-signout" }, {},
      "shared sign-in: signed in\n" },
    { "with_signout_before", Seed::Record, { "--kovra-signout", "--kovra-signin-state" }, {},
      "shared sign-in: signed in\n" },
};

class SigninCli : public SigninWorldTest { };

// Adds the parameter through WithParamInterface because the fixture base is already a test class,
// and TestWithParam would bring in a second one.
class StateMode : public SigninCli, public ::testing::WithParamInterface<StateCase> { };

TEST_P(StateMode, PrintsTheStateAndChangesNothing)
{
    const StateCase& c = GetParam();
    if (c.seed == Seed::Record) {
        ASSERT_NO_FATAL_FAILURE(store_record());
    }
    if (c.seed == Seed::NotARecord) {
        // Valid JSON with v 1, but it has no updated_at and its token is only five characters
        // long. The program must report it as signed out, not as an error.
        ASSERT_NO_FATAL_FAILURE(store_with_secret_tool(R"({"v":1,"user_id":"u","refresh_token":"short"})"));
    }

    Ran run = run_shell(c.args, c.env);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.line);
    EXPECT_EQ(run.err, "");
    // The directory's mere existence is the evidence, since the lock file and the marker both live
    // in it.
    EXPECT_FALSE(std::filesystem::exists(m_dir)) << "the state mode took the lock or wrote the marker";
    EXPECT_TRUE(api_paths(m_platform).empty());
    // This matters most for the two cases that also pass the sign-out option, where the output
    // alone would not show a sign-out that ran as well.
    if (c.seed == Seed::Record) {
        EXPECT_TRUE(stored_record().has_value()) << "the state mode signed out";
    }
}

// The last argument names each instance after its case, for example
// Table/StateMode.PrintsTheStateAndChangesNothing/no_record, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Table, StateMode, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninCli, OptionAsTheProgramNameIsRecognised)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // exec -a replaces argv[0], and $0 is the program's path given after the script. The program
    // thus sees the option as its name and has no further arguments.
    Ran run = run_program({ "bash", "-c", "exec -a --kovra-signin-state \"$0\"", LORVANE_PROGRAM });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "shared sign-in: signed in\n");
}

struct SignOutCase {
    std::string_view name;
    Seed seed;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string_view line;
};

void PrintTo(const SignOutCase& c, std::ostream* os) { *os << c.name; }

// Having no record is also a success and differs only in the printed line.
const SignOutCase kSignOutCases[] = {
    { "record_removed", Seed::Record, { "--kovra-signout" }, {}, "shared sign-in: signed out (record removed)\n" },
    { "no_record", Seed::None, { "--kovra-signout" }, {}, "shared sign-in: signed out (no record)\n" },
    { "shared_signin_off", Seed::Record, { "--kovra-signout" }, { { "KOVRA_SHARED_SIGNIN", "0" } },
      "shared sign-in: signed out (record removed)\n" },
    { "after_a_start_address", Seed::Record, { "https://www.kovra.example/app/lorvane", "--kovra-signout" }, {},
      "shared sign-in: signed out (record removed)\n" },
};

class SignOutMode : public SigninCli, public ::testing::WithParamInterface<SignOutCase> { };

TEST_P(SignOutMode, SignsOutEverywhereAndMovesTheMarker)
{
    const SignOutCase& c = GetParam();
    if (c.seed == Seed::Record) {
        ASSERT_NO_FATAL_FAILURE(store_record());
    }
    // Read before the run, because the marker is judged by its growth and not by a fixed value.
    const std::int64_t before = signin::read_signed_out_at(m_dir);

    Ran run = run_shell(c.args, c.env);

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.line);
    EXPECT_EQ(run.err, "") << "the command-line sign-out writes no sign-in log lines";
    EXPECT_FALSE(stored_record().has_value());
    // Holds for the no_record case too: the marker moves even when there was nothing to remove.
    EXPECT_GT(signin::read_signed_out_at(m_dir), before);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "device.lock"));
    auto logouts = m_platform.requests_to("/api/auth/logout");
    if (c.seed == Seed::Record) {
        ASSERT_EQ(logouts.size(), 1u);
        // Compared as raw text, so the key order and the lack of spaces are part of the
        // expectation.
        EXPECT_EQ(logouts[0].body, R"({"everywhere":true,"refreshToken":")" + std::string(kOldRefresh) + "\"}");
    } else {
        EXPECT_TRUE(logouts.empty());
    }
    // The refresh token must not be printed. Standard error was already checked to be empty.
    EXPECT_EQ(run.out.find(kOldRefresh), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, SignOutMode, ::testing::ValuesIn(kSignOutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SigninCli, SignOutWhileAnotherShellHoldsTheLockFailsWithBusy)
{
    ASSERT_NO_FATAL_FAILURE(store_record());
    // The test process itself plays the other shell. The lock object has to stay in scope until
    // the program has ended, or the program could take the lock.
    auto held = signin::acquire_device_lock(m_dir, 1s);
    ASSERT_TRUE(held.has_value());
    const std::int64_t before = signin::read_signed_out_at(m_dir);

    Ran run = run_shell({ "--kovra-signout" });

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "shared sign-in: sign-out failed (busy)\n");
    // A failed sign-out must change nothing: the record stays, the marker keeps its value and the
    // platform hears nothing.
    EXPECT_TRUE(stored_record().has_value());
    EXPECT_EQ(signin::read_signed_out_at(m_dir), before);
    EXPECT_TRUE(api_paths(m_platform).empty());
}

} // namespace
