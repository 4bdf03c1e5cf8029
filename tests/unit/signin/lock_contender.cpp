// A second process for the device lock tests.
//
//   lock_contender contend DIR ROUNDS LOG
//       ROUNDS times: leaves a stale lock file behind in DIR (when there is none), as a holder
//       that died would, then takes the lock, appends "start PID" and "end PID" lines to LOG while
//       holding it, and releases it. While holding it, also creates DIR/holder exclusively and
//       removes it again, so two holders at once show as a failed creation.
//       Exit status 0; 2 when a round could not take the lock; 3 when another holder was seen.
//   lock_contender hold DIR GO
//       Takes the lock, dates its lock file 25 s back, prints "holding" and waits until the file
//       GO exists, then releases the lock and prints "released".

#include "signin/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool date_back(const std::filesystem::path& path, int seconds)
{
    timespec old {};
    clock_gettime(CLOCK_REALTIME, &old);
    old.tv_sec -= seconds;
    const timespec times[2] = { old, old };
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void append_line(int log, std::string_view word)
{
    const std::string line = std::string(word) + " " + std::to_string(getpid()) + "\n";
    [[maybe_unused]] const ssize_t ignored = write(log, line.data(), line.size());
}

void plant_stale_lock(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    const auto path = dir / "device.lock";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    close(fd);
    date_back(path, 30);
}

int contend(const std::filesystem::path& dir, int rounds, const std::filesystem::path& log_path)
{
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (log < 0)
        return 4;
    const std::filesystem::path holder = dir / "holder";
    for (int round = 0; round < rounds; ++round) {
        plant_stale_lock(dir);
        auto lock = signin::acquire_device_lock(dir, 10s);
        if (!lock)
            return 2;
        append_line(log, "start");
        const int fd = open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return 3;
        close(fd);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (getpid() % 5)));
        unlink(holder.c_str());
        append_line(log, "end");
        signin::release_device_lock(*lock);
    }
    close(log);
    return 0;
}

int hold(const std::filesystem::path& dir, const std::filesystem::path& go)
{
    auto lock = signin::acquire_device_lock(dir, 3s);
    if (!lock)
        return 2;
    if (!date_back(lock->path(), 25))
        return 4;
    std::printf("holding\n");
    std::fflush(stdout);
    while (!std::filesystem::exists(go))
        std::this_thread::sleep_for(10ms);
    signin::release_device_lock(*lock);
    std::printf("released\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view command = argc > 1 ? argv[1] : "";
    if (command == "contend" && argc == 5)
        return contend(argv[2], std::atoi(argv[3]), argv[4]);
    if (command == "hold" && argc == 4)
        return hold(argv[2], argv[3]);
    std::fprintf(stderr, "usage: lock_contender contend DIR ROUNDS LOG | hold DIR GO\n");
    return 64;
}
