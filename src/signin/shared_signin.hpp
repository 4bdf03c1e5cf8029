#pragma once

#include <framework/window.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <future>
#include <string>
#include <string_view>

namespace shell {

// The sign-out marker value this process has already acted on; 0 at start. Raised by the
// start-up sign-in, by kovra_signin_forget_here's sign-out (before it lets the lock go) and by the
// watch when it acts; read by the watch. Any thread, atomically; only ever through
// raise_last_seen_signout, so it never moves backwards.
inline std::atomic<std::int64_t> last_seen_signout { 0 };

// Raises last_seen_signout to `value` unless it already holds as much. Gives whether this call
// raised it: of several threads that see one new marker value, exactly one acts on it.
// Any thread.
inline bool raise_last_seen_signout(std::int64_t value)
{
    std::int64_t seen = last_seen_signout.load();
    while (seen < value) {
        if (last_seen_signout.compare_exchange_weak(seen, value))
            return true;
    }
    return false;
}

// Whether shared sign-in is on for this process: off only when KOVRA_SHARED_SIGNIN, trimmed, is
// exactly "0". Read anew at every call. Any thread.
bool shared_signin_enabled();

// Why the start-up sign-in did not hand a session to the page.
enum class StartFailure { NoRecord, Refused, Offline, Busy, NoVault };
std::string_view start_failure_word(StartFailure failure);

// The start-up sign-in: refreshes the stored record, rotates it, obtains a ticket and gives the
// hand-off address for the main window, or the reason it could not. Logs one line either way.
// Blocks for the lock wait, the Secret Service and the HTTP requests. Any thread; the set-up step
// runs it once, before the main window loads anything.
std::expected<std::string, StartFailure> start_shared_signin(std::string_view start_address);

// Runs start_shared_signin on a thread of its own and gives its outcome through the future, whose
// destruction waits for it; when no thread can be started, it runs on the thread that waits for
// the future. Main thread, once, by the set-up step.
std::future<std::expected<std::string, StartFailure>> start_shared_signin_async(std::string start_address);

// Connects the main window to the sign-out watch: the focus handler and the watcher thread that
// every 1.5 s compares the sign-out marker with the last one acted on, and when it moved clears
// the browsing data and shows `wall_address`. Main thread, called once by the set-up step.
void start_signout_watch(const framework::Window& main_window, std::string wall_address);

} // namespace shell
