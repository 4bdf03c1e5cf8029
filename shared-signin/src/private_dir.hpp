#pragma once

// Opening the sign-in directory safely. Internal.
//
// When no runtime directory is set the sign-in directory lies in the shared temporary directory,
// where another user could create it first, or plant a symbolic link by its name. Every use of the
// directory therefore goes through a descriptor opened here, and files inside it are reached with
// the *at() calls relative to that descriptor, never by following a link.

#include <cwrap/unique_fd.hpp>

#include <expected>
#include <filesystem>
#include <string>

namespace signin::detail {

enum class DirMode {
    Inspect, // only check the directory
    Tighten, // set its mode to 0700 first (ignoring a failure), then check
};

// Opens `dir` itself (not a symbolic link by that name) as a close-on-exec descriptor and checks
// that it is a directory owned by this process's user and writable by nobody else. Gives the
// reason as text otherwise.
std::expected<cwrap::UniqueFd, std::string> open_private_dir(const std::filesystem::path& dir, DirMode mode);

// Creates `dir` and its parents when missing (mode 0777 before the umask), then opens it with
// DirMode::Tighten. Gives the reason as text when either step fails.
std::expected<cwrap::UniqueFd, std::string> make_private_dir(const std::filesystem::path& dir);

// The text of an errno value.
std::string errno_text(int error);

} // namespace signin::detail
