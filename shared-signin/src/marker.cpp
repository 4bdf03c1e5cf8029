#include "signin/store.hpp"

#include "private_dir.hpp"
#include "signin/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace signin {

namespace {

constexpr const char* MARKER = "signed-out-at";
// A marker is at most 20 digits with a sign and a newline; anything much longer is not one.
constexpr std::size_t MAX_MARKER_BYTES = 64;

// Parses a signed 64-bit decimal integer: an optional "+" or "-", then one or more ASCII digits,
// nothing else. None on an empty value, any other character, or overflow.
std::optional<std::int64_t> parse_i64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest value parses without overflow.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        const int digit = ch - '0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// The marker's value in the sign-in directory open as `dir_fd`, by the rules of
// read_signed_out_at.
std::int64_t read_marker_at(int dir_fd)
{
    // Non-blocking and without following a link, so a planted pipe or device can neither hang
    // the caller nor be read from.
    cwrap::UniqueFd fd(openat(dir_fd, MARKER, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd)
        return 0;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    char buffer[MAX_MARKER_BYTES + 1];
    std::size_t length = 0;
    while (length < sizeof buffer) {
        const ssize_t got = read(fd.get(), buffer + length, sizeof buffer - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    if (length > MAX_MARKER_BYTES)
        return 0;
    const std::string_view text(buffer, length);
    if (!is_utf8(text))
        return 0;
    return parse_i64(trim_unicode_whitespace(text)).value_or(0);
}

} // namespace

std::int64_t now_millis()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec < 0)
        return 0;
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir)
{
    const auto dir_fd = detail::open_private_dir(dir, detail::DirMode::Inspect);
    if (!dir_fd)
        return 0;
    return read_marker_at(dir_fd->get());
}

bool write_signed_out_at(const std::filesystem::path& dir)
{
    const auto dir_fd = detail::make_private_dir(dir);
    if (!dir_fd)
        return false;

    const std::int64_t now = now_millis();
    const std::int64_t previous = read_marker_at(dir_fd->get());
    const std::int64_t next = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
    const std::int64_t value = std::max(now, next);

    cwrap::UniqueFd fd(openat(dir_fd->get(), MARKER,
        O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd)
        return false;
    const std::string text = std::to_string(value) + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = write(fd.get(), text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace signin
