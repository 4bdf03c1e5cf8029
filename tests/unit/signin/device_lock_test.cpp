#include "signin/store.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;
using signin_test::TempDir;
using Clock = std::chrono::steady_clock;

// Sets a file's modification time to now plus `offset` (negative: in the past), without
// following a symbolic link.
void set_mtime_from_now(const std::filesystem::path& path, std::chrono::nanoseconds offset)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto target = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec) + offset;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(target);
    const timespec stamp { seconds.count(), (target - seconds).count() };
    const timespec times[2] = { stamp, stamp };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::chrono::nanoseconds age_of(const std::filesystem::path& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0);
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void plant_lock_file(const std::filesystem::path& path, std::string_view content = "1\n")
{
    std::ofstream(path, std::ios::binary) << content;
}

bool timed_out(const std::expected<signin::DeviceLock, signin::LockError>& result)
{
    return !result.has_value() && std::holds_alternative<signin::LockTimedOut>(result.error());
}

bool io_error(const std::expected<signin::DeviceLock, signin::LockError>& result)
{
    return !result.has_value() && std::holds_alternative<signin::LockIo>(result.error());
}

TEST(DeviceLock, CreatesPrivateDirectoryAndPidFileAndReleasesIt)
{
    TempDir temp;
    const auto dir = temp.path() / "nested" / "kovra-signin-test";
    auto lock = signin::acquire_device_lock(dir, 100ms);
    ASSERT_TRUE(lock.has_value());
    EXPECT_TRUE(lock->held());
    EXPECT_EQ(lock->path(), dir / "device.lock");
    EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(getpid()) + "\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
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
    EXPECT_LT(Clock::now() - start, 30ms);
    EXPECT_EQ(read_file(path), std::to_string(getpid()) + "\n");
}

TEST(DeviceLock, FileJustUnderTwentySecondsOldIsWaitedFor)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    plant_lock_file(path);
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

TEST(DeviceLock, TouchRefreshesOnlyItsOwnFile)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    set_mtime_from_now(path, -25s);
    lock->touch();
    EXPECT_LT(age_of(path), 2s);

    std::filesystem::remove(path);
    plant_lock_file(path);
    set_mtime_from_now(path, -25s);
    lock->touch();
    EXPECT_GT(age_of(path), 24s);
}

TEST(DeviceLock, SecretServiceCallRefreshesTheHeldLock)
{
    TempDir temp;
    const auto path = temp.path() / "device.lock";
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    set_mtime_from_now(path, -25s);
    // No bus at this address: the call fails, but only after the lock was refreshed.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (temp.path() / "no-bus").string()).c_str(), 1);
    const auto context = signin::make_signin_context(temp.path());
    EXPECT_TRUE(std::holds_alternative<signin::RecordFailed>(signin::read_shared_record(context)));
    EXPECT_LT(age_of(path), 2s);
}

TEST(DeviceLock, ThreadsOfOneProcessAreSerialised)
{
    TempDir temp;
    auto first = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(first.has_value());
    std::expected<signin::DeviceLock, signin::LockError> second = std::unexpected(signin::LockTimedOut {});
    std::thread waiter([&] { second = signin::acquire_device_lock(temp.path(), 2000ms); });
    std::this_thread::sleep_for(150ms); // the waiter polls meanwhile; nothing here waits for UI
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "device.lock"));
    signin::release_device_lock(*first);
    waiter.join();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->held());
}

} // namespace
