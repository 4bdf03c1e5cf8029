/*
 * Exercises the device lock through real files in temporary directories: how a lock is acquired,
 * waited for, taken over when its file is more than twenty seconds old, kept fresh by the guard
 * and released. The helpers plant lock files by hand and shift their modification times, so a test
 * can present an old file without waiting for it to age. Contention between processes goes through
 * Contender, which spawns a helper program, reads its output from a pipe and collects its exit
 * status. Several tests also bound the elapsed time, since acting at once and waiting out the
 * timeout are different outcomes here.
 */
#include "signin/store.hpp"

#include "stale_lock.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program; it is handed to posix_spawn below so the
// child gets this process's environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using signin_test::TempDir;
using Clock = std::chrono::steady_clock;

// Sets a file's modification time to now plus `offset` (negative: in the past), without
// following a symbolic link.
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::nanoseconds offset)
{
    // The wall clock is read because file times are wall-clock times; the steady clock used for
    // measuring waits has an unrelated zero point.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto target = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + offset;
    // Rounding down keeps the nanosecond part between 0 and 999,999,999, which utimensat requires.
    // Now 100.2 s with an offset of -20.3 s gives 79.9 s, stored as 79 s and 900,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(target);
    const timespec stamp { seconds.count(), (target - seconds).count() };
    const timespec times[2] = { stamp, stamp };
    // A failed ASSERT in a void helper leaves just the helper, so the calling test is marked
    // failed but runs on.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Age by the wall clock, negative for a file dated in the future. It uses lstat, so a symbolic
// link's own time is measured. The nanosecond difference may be negative and still adds up: now
// 100.1 s and a file time of 75.4 s give 25 s - 0.3 s = 24.7 s.
std::chrono::nanoseconds age_of(const std::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
}

// Gives an empty string when the file cannot be opened, so comparing with expected text also fails
// for a missing file.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a lock file in place without going through the lock code, dated now. The content differs
// from the "PID\n" that an acquisition by the test writes, so reading it back shows whether the
// file was replaced.
void plant_lock_file(const std::filesystem::path& path, std::string_view content = "1\n")
{
    std::ofstream(path, std::ios::binary) << content;
}

// The has_value check must come first: calling error() on a result that holds a lock is undefined
// behaviour.
bool timed_out(const std::expected<signin::DeviceLock, signin::LockError>& result)
{
    return !result.has_value() && std::holds_alternative<signin::LockTimedOut>(result.error());
}

bool io_error(const std::expected<signin::DeviceLock, signin::LockError>& result)
{
    return !result.has_value() && std::holds_alternative<signin::LockIo>(result.error());
}

// Another process running lock_contender.cpp, with its standard output on a pipe.
class Contender {
public:
    // Does not report failure itself. If the pipe or the spawn fails, m_pid stays or becomes -1,
    // and the caller finds out through started().
    explicit Contender(const std::vector<std::string>& args)
    {
        int pipe_fds[2];
        // Close-on-exec keeps both pipe ends out of other children spawned later. The copy that
        // dup2 makes as the child's standard output does not carry the flag, so that one survives
        // the exec.
        if (pipe2(pipe_fds, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> argv_text { LOCK_CONTENDER };
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers refer into argv_text, so that vector must be complete before this loop and
        // stay alive until posix_spawn returns.
        for (auto& arg : argv_text)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
        // posix_spawn returns an error number rather than setting errno, and leaves the pid
        // unspecified on failure, hence the reset to -1.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its write end, or read would not report end of file after the child
        // exits and a wait for a line would run to its full timeout.
        close(pipe_fds[1]);
        m_out = pipe_fds[0];
    }
    // Kills and reaps a child that has not been collected yet, so a test that stops at a failed
    // ASSERT leaves no process behind. Once m_status is set the pid has been reaped and may belong
    // to another process, so it must not be signalled.
    ~Contender()
    {
        if (m_pid > 0 && !m_status) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    // A copy would kill the same child and close the same descriptor a second time; tests that
    // need several contenders keep them behind unique_ptr.
    Contender(const Contender&) = delete;
    Contender& operator=(const Contender&) = delete;

    bool started() const { return m_pid > 0; }

    // Reads output until it holds `line` or `timeout` passes.
    bool wait_for_line(std::string_view line, std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        // The newline is part of the search, so a line that has arrived in part does not match.
        // Text stays in m_text between calls: if "holding" and "released" come in one read, the
        // later call finds its line without reading again.
        while (m_text.find(std::string(line) + "\n") == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd pfd { m_out, POLLIN, 0 };
            // The check on the time left also keeps a negative value away from poll, which would
            // take it as a wait without limit.
            if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[256];
            const ssize_t got = read(m_out, buffer, sizeof buffer);
            // Zero means the child closed its output, normally by exiting, so the line can no
            // longer arrive.
            if (got <= 0)
                return false;
            m_text.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // The exit status, or -1 when it did not end normally within `timeout`.
    int wait_exit(std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        // waitpid has no timeout of its own, so the child is polled every 5 ms. The result is
        // cached in m_status because a child can be reaped just once; later calls return the
        // stored value.
        while (!m_status && Clock::now() < deadline) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            else
                std::this_thread::sleep_for(5ms);
        }
        return m_status.value_or(-1);
    }

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
    // Empty until waitpid has collected the child.
    std::optional<int> m_status;
};

struct StaleCase {
    std::string_view name;
    timespec mtime; // relative to NOW below
    bool stale;
};

// The half second leaves room to add or subtract a nanosecond, or to borrow across a second, while
// tv_nsec stays in its valid range.
constexpr timespec NOW { 1'700'000'000, 500'000'000 };

// The limit is exclusive: exactly 20 s is still fresh and one nanosecond more is stale. Two rows
// need a borrow between the fields: 21 s back at .9 against NOW's .5 is an age of 20.6 s, and 20 s
// back at .6 is 19.9 s. The rows at 2^62 seconds would overflow 64 bits if converted to
// nanoseconds, so the comparison has to work without that step.
constexpr StaleCase STALE_CASES[] = {
    { "now", NOW, false },
    { "nineteen_seconds", { NOW.tv_sec - 19, NOW.tv_nsec }, false },
    { "exactly_twenty_seconds", { NOW.tv_sec - 20, NOW.tv_nsec }, false },
    { "twenty_seconds_and_a_nanosecond", { NOW.tv_sec - 20, NOW.tv_nsec - 1 }, true },
    { "twenty_seconds_less_a_nanosecond", { NOW.tv_sec - 20, NOW.tv_nsec + 1 }, false },
    { "twenty_point_six_seconds_across_a_second", { NOW.tv_sec - 21, 900'000'000 }, true },
    { "nineteen_point_nine_across_a_second", { NOW.tv_sec - 20, 600'000'000 }, false },
    { "an_hour_old", { NOW.tv_sec - 3600, 0 }, true },
    { "epoch", { 0, 0 }, true },
    { "before_the_epoch", { -86400, 0 }, true },
    { "far_past", { -(1LL << 62), 0 }, true },
    { "in_the_future", { NOW.tv_sec + 5, 0 }, false },
    { "far_future", { 1LL << 62, 0 }, false },
};

class Staleness : public testing::TestWithParam<StaleCase> { };

TEST_P(Staleness, OlderThanTwentySecondsOnly)
{
    EXPECT_EQ(signin::detail::is_stale(GetParam().mtime, NOW), GetParam().stale);
}

// The case name becomes part of the test name, so names must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Ages, Staleness, testing::ValuesIn(STALE_CASES),
    [](const testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

TEST(DeviceLock, CreatesPrivateDirectoryAndPidFileAndReleasesIt)
{
    TempDir temp;
    // Neither level exists yet, so acquisition has to create the parent as well.
    const auto dir = temp.path() / "nested" / "kovra-signin-test";
    auto lock = signin::acquire_device_lock(dir, 100ms);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), dir / "device.lock");
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    signin::release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    signin::release_device_lock(*lock); // harmless
    EXPECT_FALSE(lock->held());
}

TEST(DeviceLock, ExistingDirectoryIsMadePrivateOnEveryAcquisition)
{
    TempDir temp;
    const auto dir = temp.path() / "named";
    std::filesystem::create_directory(dir);
    // chmod is not subject to the umask, so the directory really starts open to everybody.
    chmod(dir.c_str(), 0777);
    auto lock = signin::acquire_device_lock(dir, 100ms);
    ASSERT_TRUE(lock.has_value());
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(DeviceLock, GuardReleasesOnDestructionAndMoves)
{
    TempDir temp;
    {
        auto lock = signin::acquire_device_lock(temp.path(), 100ms);
        ASSERT_TRUE(lock.has_value());
        // Moving hands over the duty to release. At the end of the block both guards are
        // destroyed, and the emptied one must neither remove the file early nor claim to hold it.
        signin::DeviceLock moved = std::move(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_TRUE(moved.held());
        EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
    }
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "device.lock"));
}

TEST(DeviceLock, SecondAcquisitionWaitsAndTimesOut)
{
    TempDir temp;
    auto first = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(first.has_value());
    const auto start = Clock::now();
    const auto second = signin::acquire_device_lock(temp.path(), 200ms);
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(timed_out(second));
    EXPECT_GE(elapsed, 200ms);
    // The limit is 340 ms: the 200 ms wait, 40 ms for a last pause and 100 ms of slack for a busy
    // machine.
    EXPECT_LT(elapsed, 200ms + 40ms + 100ms); // at most one pause past the wait
    EXPECT_TRUE(first->held());
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
}

TEST(DeviceLock, StaleFileIsTakenOverAtOnce)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    plant_lock_file(path, "999999\n");
    set_mtime_from_now(path, -(20s + 300ms));
    const auto start = Clock::now();
    auto lock = signin::acquire_device_lock(temp.path(), 3000ms);
    ASSERT_TRUE(lock.has_value());
    // The limit is below the 40 ms allowed for one pause in the timeout test, so pausing before
    // the takeover would fail here.
    EXPECT_LT(Clock::now() - start, 30ms);
    EXPECT_EQ(read_file(path), std::to_string(getpid()) + "\n");
}

TEST(DeviceLock, FileJustUnderTwentySecondsOldIsWaitedFor)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    plant_lock_file(path);
    // Starts at 19.6 s old. The 120 ms wait brings it to about 19.7 s, so the file does not cross
    // the limit while it is being waited for.
    set_mtime_from_now(path, -(20s - 400ms));
    EXPECT_TRUE(timed_out(signin::acquire_device_lock(temp.path(), 120ms)));
    EXPECT_EQ(read_file(path), "1\n");
}

TEST(DeviceLock, FileDatedInTheFutureIsNeverStale)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    plant_lock_file(path);
    set_mtime_from_now(path, 3600s);
    const auto start = Clock::now();
    EXPECT_TRUE(timed_out(signin::acquire_device_lock(temp.path(), 3000ms)));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 3000ms);
    EXPECT_LT(elapsed, 3200ms);
    EXPECT_EQ(read_file(path), "1\n");
}

TEST(DeviceLock, StaleFileThatCannotBeRemovedTimesOut)
{
    // A directory by the lock file's name cannot be removed with unlink, whoever runs the test.
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    std::filesystem::create_directory(path);
    // At 60 s old the entry qualifies for takeover, but the removal fails on each try. That has to
    // end in a timeout like any other wait, not in an I/O error or an endless loop.
    set_mtime_from_now(path, -60s);
    const auto start = Clock::now();
    EXPECT_TRUE(timed_out(signin::acquire_device_lock(temp.path(), 250ms)));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 250ms + 100ms);
}

TEST(DeviceLock, DirectoryThatCannotBeMadeIsIoAtOnce)
{
    TempDir temp;
    // A regular file stands where a parent directory is needed, so creating "sub" fails for root
    // as well. Waiting cannot cure that, so the error must come long before the 3 s timeout.
    plant_lock_file(temp.path() / "file");
    const auto start = Clock::now();
    EXPECT_TRUE(io_error(signin::acquire_device_lock(temp.path() / "file" / "sub", 3000ms)));
    EXPECT_LT(Clock::now() - start, 50ms);
}

TEST(DeviceLock, SymbolicLinkDirectoryIsRefused)
{
    TempDir temp;
    const auto real = temp.path() / "real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, temp.path() / "link");
    EXPECT_TRUE(io_error(signin::acquire_device_lock(temp.path() / "link", 100ms)));
    // Looks in the real directory, because a lock made through the link would have landed there.
    EXPECT_FALSE(std::filesystem::exists(real / "device.lock"));
}

TEST(DeviceLock, DirectoryOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory to another user";
    TempDir temp;
    const auto planted = temp.path() / "planted";
    std::filesystem::create_directory(planted);
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    chmod(planted.c_str(), 0777);
    // The test runs as root here, whom mode bits do not stop, so the refusal has to come from a
    // check of the directory's owner.
    EXPECT_TRUE(io_error(signin::acquire_device_lock(planted, 100ms)));
    EXPECT_FALSE(std::filesystem::exists(planted / "device.lock"));
    struct stat st {};
    ASSERT_EQ(stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u); // not ours to change
}

TEST(DeviceLock, ReleaseNeverRemovesAnotherHoldersFile)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    // Our file went stale and was taken over: removed and created anew by someone else.
    std::filesystem::remove(path);
    plant_lock_file(path, "424242\n");
    signin::release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    // The path is the same but the file is a different one, so release has to recognise its own
    // file rather than remove whatever bears the name.
    EXPECT_EQ(read_file(path), "424242\n");
}

TEST(DeviceLock, ReleaseAfterFileVanishedIsHarmless)
{
    TempDir temp;
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    std::filesystem::remove(temp.path() / "device.lock");
    signin::release_device_lock(*lock);
    EXPECT_FALSE(lock->held());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "device.lock"));
}

// The guard's thread refreshes through its descriptor: a file that has replaced ours is left as it
// is, stale, for its own holder's rules.
TEST(DeviceLock, KeepaliveRefreshesOnlyItsOwnFile)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    std::filesystem::remove(path);
    plant_lock_file(path);
    set_mtime_from_now(path, -25s);
    // One period plus a second, so at least one refresh falls due while the replacement file is in
    // place.
    std::this_thread::sleep_for(signin::detail::REFRESH_PERIOD + 1s);
    // Left alone, the file only grows older than its initial 25 s; a refresh by path would have
    // reset its age to about zero.
    EXPECT_GT(age_of(path), 24s);
}

// The guard's own thread keeps the file fresh while the holder does nothing at all, and stops at
// once on release instead of finishing its period.
TEST(DeviceLock, KeepaliveRefreshesTheHeldFileAndStopsAtRelease)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    // Dated back after the acquisition, so a later drop in age can come only from the guard's
    // thread. The 10 s threshold lies well between 25 s and a fresh file.
    set_mtime_from_now(path, -25s);
    const auto deadline = Clock::now() + signin::detail::REFRESH_PERIOD + 2s;
    while (age_of(path) > 10s && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_LT(age_of(path), 10s) << "not refreshed within one period";

    const auto start = Clock::now();
    signin::release_device_lock(*lock);
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DeviceLock, ThreadsOfOneProcessAreSerialised)
{
    TempDir temp;
    auto first = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(first.has_value());
    // Starts as an error, so the final checks can pass only if the waiter stored a lock in it.
    std::expected<signin::DeviceLock, signin::LockError> second = std::unexpected(signin::LockTimedOut {});
    // The waiter writes `second` through a reference, and join() is what makes reading it
    // afterwards free of a data race. No ASSERT may stand between here and the join: returning
    // with a joinable std::thread ends the program.
    std::thread waiter([&] { second = signin::acquire_device_lock(temp.path(), 2000ms); });
    std::this_thread::sleep_for(150ms); // the waiter polls meanwhile; nothing here waits for UI
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
    signin::release_device_lock(*first);
    waiter.join();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->held());
}

TEST(DeviceLock, SymbolicLinkByTheLockFilesNameIsNeverFollowed)
{
    TempDir temp;
    const auto victim = temp.path() / "victim";
    std::ofstream(victim) << "keep";
    const auto path = temp.path() / "device.lock";
    std::filesystem::create_symlink(victim, path);

    // A fresh link is another holder's lock: waited for, and the file it names is left alone.
    EXPECT_TRUE(timed_out(signin::acquire_device_lock(temp.path(), 100ms)));
    EXPECT_EQ(read_file(victim), "keep");

    // A stale link is removed and replaced by a lock file of our own.
    set_mtime_from_now(path, -60s);
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_file(path), std::to_string(getpid()) + "\n");
    EXPECT_EQ(read_file(victim), "keep");
}

// Lines "start PID" and "end PID" that the holders wrote: true when every start is followed by
// the end of the same holder before the next start, `rounds` times over.
::testing::AssertionResult one_holder_at_a_time(const std::string& log, std::size_t rounds)
{
    std::istringstream lines(log);
    // open_pid is the current holder, empty while nobody holds the lock. "start 7, end 7, start 8,
    // end 8" completes two rounds; "start 7, start 8" fails at the second start.
    std::string word, pid, open_pid;
    std::size_t completed = 0;
    while (lines >> word >> pid) {
        if (word == "start") {
            if (!open_pid.empty())
                return ::testing::AssertionFailure() << pid << " started while " << open_pid << " held the lock";
            open_pid = pid;
        } else if (word == "end" && pid == open_pid) {
            open_pid.clear();
            ++completed;
        } else {
            return ::testing::AssertionFailure() << "unexpected line " << word << " " << pid;
        }
    }
    // Catches what the loop cannot: a log that ends inside a hold, or one with too few rounds.
    if (completed != rounds || !open_pid.empty())
        return ::testing::AssertionFailure() << completed << " rounds completed of " << rounds;
    return ::testing::AssertionSuccess();
}

// Every round starts with a stale file left behind, so the contenders keep racing to take one
// file over at the same moment.
TEST(DeviceLockProcesses, ContendersOnStaleFilesNeverHoldItAtOnceAndLeaveNoFile)
{
    TempDir temp;
    const auto dir = temp.path() / "kovra-signin-contended";
    const auto log = temp.path() / "holders.log";
    constexpr int kContenders = 6;
    constexpr int kRounds = 100;
    std::vector<std::unique_ptr<Contender>> contenders;
    // All processes are started before any is waited for, so they overlap. If one fails to start,
    // the ASSERT returns and the destructors kill the others.
    for (int i = 0; i < kContenders; ++i) {
        contenders.push_back(std::make_unique<Contender>(
            std::vector<std::string> { "contend", dir.string(), std::to_string(kRounds), log.string() }));
        ASSERT_TRUE(contenders.back()->started());
    }
    for (auto& contender : contenders)
        EXPECT_EQ(contender->wait_exit(90s), 0) << "2: a round timed out, 3: two holders at once";
    // Six contenders with 100 rounds each must leave 600 complete start and end pairs.
    EXPECT_TRUE(one_holder_at_a_time(read_file(log), kContenders * kRounds));
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
    EXPECT_FALSE(std::filesystem::exists(dir / "holder"));
}

// The holder blocks (here: sleeps) with its file dated far back; its keepalive makes the file
// fresh again within one period and nobody takes it over.
TEST(DeviceLockProcesses, HolderThatMakesNoCallsIsNotTakenOver)
{
    TempDir temp;
    const auto dir = temp.path() / "lock";
    const auto go = temp.path() / "go";
    Contender holder({ "hold", dir.string(), go.string() });
    // The holder prints this after dating its file back, so from here on the age can fall only
    // through its keepalive.
    ASSERT_TRUE(holder.wait_for_line("holding", 5s));
    const auto deadline = Clock::now() + signin::detail::REFRESH_PERIOD + 2s;
    while (age_of(dir / "device.lock") > 10s && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);

    EXPECT_TRUE(timed_out(signin::acquire_device_lock(dir, 200ms)));
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(holder.pid()) + "\n");

    // Merely creating the file is the signal; the holder polls for its existence.
    std::ofstream(go) << "";
    ASSERT_TRUE(holder.wait_for_line("released", 5s));
    EXPECT_EQ(holder.wait_exit(5s), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

// A holder that is frozen (stopped) before its keepalive runs counts as abandoned once its file is
// old; when it comes back and releases, the new holder's file stays.
TEST(DeviceLockProcesses, FrozenHolderIsTakenOverAndItsReleaseKeepsTheNewHoldersFile)
{
    TempDir temp;
    const auto dir = temp.path() / "lock";
    const auto go = temp.path() / "go";
    Contender holder({ "hold", dir.string(), go.string() });
    ASSERT_TRUE(holder.wait_for_line("holding", 5s));
    // SIGSTOP halts all threads of the holder, the keepalive included, so its file stays 25 s old.
    ASSERT_EQ(kill(holder.pid(), SIGSTOP), 0);

    const auto start = Clock::now();
    auto lock = signin::acquire_device_lock(dir, 3000ms);
    // Resumed before the assertion on the lock, and needed for the rest of the test: a stopped
    // holder could not see the go file or print "released".
    kill(holder.pid(), SIGCONT);
    ASSERT_TRUE(lock.has_value());
    EXPECT_LT(Clock::now() - start, 100ms);

    std::ofstream(go) << "";
    ASSERT_TRUE(holder.wait_for_line("released", 5s));
    EXPECT_EQ(holder.wait_exit(5s), 0);
    // Checked after the old holder has exited and before our own release, so the file's survival
    // shows that the other release left it alone.
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
    signin::release_device_lock(*lock);
    EXPECT_FALSE(std::filesystem::exists(dir / "device.lock"));
}

} // namespace
