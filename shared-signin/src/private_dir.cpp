/*
 * Judges the sign-in directory through one open descriptor instead of its path, so replacing the
 * name afterwards cannot change what was checked. make_private_dir only creates; every decision
 * about owner and mode is left to open_private_dir, and failures come back as text that starts
 * with the path.
 */
#include "private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace signin::detail {

std::string errno_text(int error)
{
    return std::generic_category().message(error);
}

std::expected<cwrap::UniqueFd, std::string> open_private_dir(const std::filesystem::path& dir, DirMode mode)
{
    cwrap::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved at once, because building the message strings may overwrite errno.
        const int error = errno;
        if (error == ELOOP)
            return std::unexpected(dir.string() + ": is a symbolic link");
        return std::unexpected(dir.string() + ": " + errno_text(error));
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0)
        return std::unexpected(dir.string() + ": " + errno_text(errno));
    if (st.st_uid != geteuid())
        return std::unexpected(dir.string() + ": owned by another user");
    // Compares the set-id and sticky bits too, so 01700 is also reset to 0700.
    if (mode == DirMode::Tighten && (st.st_mode & 07777) != 0700) {
        // After a successful change st is read again, so the write-bit test below sees the new
        // mode. After a failed one the old mode is judged: 0755 still passes, 0775 does not.
        if (fchmod(fd.get(), 0700) == 0 && fstat(fd.get(), &st) != 0)
            return std::unexpected(dir.string() + ": " + errno_text(errno));
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return std::unexpected(dir.string() + ": writable by other users");
    return fd;
}

std::expected<cwrap::UniqueFd, std::string> make_private_dir(const std::filesystem::path& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::unexpected(dir.string() + ": " + error.message());
    return open_private_dir(dir, DirMode::Tighten);
}

} // namespace signin::detail
