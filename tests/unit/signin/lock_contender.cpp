// A second process for the device lock tests.
//
//   lock_contender contend DIR ROUNDS
//       Takes and releases the lock ROUNDS times. While holding it, creates DIR/holder
//       exclusively and removes it again, so two holders at once show as a failed creation.
//       Exit status 0; 2 when a round could not take the lock; 3 when another holder was seen.
//   lock_contender hold DIR GO {idle|work}
//       Takes the lock, dates its lock file 25 s back, and with "work" then makes one (failing)
//       Secret Service call, as a holder busy with slow calls would. Prints "holding" and waits
//       until the file GO exists, then releases the lock and prints "released".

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

int contend(const std::filesystem::path& dir, int rounds)
{
    const std::filesystem::path holder = dir / "holder";
    for (int round = 0; round < rounds; ++round) {
        auto lock = signin::acquire_device_lock(dir, 10s);
        if (!lock)
            return 2;
        const int fd = open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return 3;
        close(fd);
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 100 * (getpid() % 5)));
        unlink(holder.c_str());
        signin::release_device_lock(*lock);
    }
    return 0;
}

int hold(const std::filesystem::path& dir, const std::filesystem::path& go, std::string_view mode)
{
    auto lock = signin::acquire_device_lock(dir, 3s);
    if (!lock)
        return 2;
    timespec old {};
    clock_gettime(CLOCK_REALTIME, &old);
    old.tv_sec -= 25;
    const timespec times[2] = { old, old };
    if (utimensat(AT_FDCWD, lock->path().c_str(), times, 0) != 0)
        return 4;
    if (mode == "work") {
        // No bus listens here: the call fails at once, after refreshing the lock file.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus").string()).c_str(), 1);
        (void)signin::read_shared_record(signin::make_signin_context(dir));
    }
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
    if (command == "contend" && argc == 4)
        return contend(argv[2], std::atoi(argv[3]));
    if (command == "hold" && argc == 5)
        return hold(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: lock_contender contend DIR ROUNDS | hold DIR GO {idle|work}\n");
    return 64;
}
