#pragma once

// When a lock file counts as abandoned, and how often a live holder refreshes it. Internal;
// shared by the lock and its tests.

#include <chrono>
#include <ctime>

namespace signin::detail {

// A lock file whose holder has not refreshed it for longer than this is abandoned.
inline constexpr time_t STALE_AFTER_SECONDS = 20;

// How often a holder's keepalive refreshes its lock file: well inside the 20 s, so that a busy
// machine that delays a refresh by several seconds still never lets a live lock look abandoned.
inline constexpr std::chrono::seconds REFRESH_PERIOD { 5 };
static_assert(REFRESH_PERIOD * 4 <= std::chrono::seconds(STALE_AFTER_SECONDS));

// Whether a lock file last modified at `mtime` is stale at wall-clock time `now`: older by more
// than 20 s. Exactly 20 s is not stale, 20 s and one nanosecond is; a time in the future never is.
// Compares the fields without converting to nanoseconds, so that a planted file dated centuries
// away cannot overflow the arithmetic. `now` is a sane clock reading. Pure.
constexpr bool is_stale(const timespec& mtime, const timespec& now)
{
    const time_t limit = now.tv_sec - STALE_AFTER_SECONDS;
    return mtime.tv_sec < limit || (mtime.tv_sec == limit && mtime.tv_nsec < now.tv_nsec);
}

} // namespace signin::detail
