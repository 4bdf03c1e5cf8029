#include "signin/signin_commands.hpp"

#include "signin/shared_signin.hpp"
#include "signin/signin_workers.hpp"

#include <framework/caller.hpp>
#include <framework/json.hpp>
#include <framework/runtime.hpp>
#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>
#include <signin/store.hpp>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace shell {

namespace {

using framework::Invoke;
using framework::Json;
namespace runtime = framework::runtime;

// The runtime keeps continuations in copyable functions; the move-only call travels in a shared
// holder. Whoever answers it last drops it, and a call dropped unanswered is rejected by its
// resolver, so the page always hears back.
using SharedCall = std::shared_ptr<Invoke>;

SharedCall share(Invoke& call) { return std::make_shared<Invoke>(std::move(call)); }

// Answers the framework's error when the calling webview has no window any more; gives whether
// the call may go on.
bool has_calling_window(Invoke& call)
{
    auto window = framework::window_of(call);
    if (window)
        return true;
    call.resolver().reject(window.error().message);
    return false;
}

Json signed_in_answer(bool signed_in)
{
    Json answer = Json::object();
    answer["signed_in"] = signed_in;
    return answer;
}

// The common body of mint and share, on the main thread: the argument, the caller, the switch,
// then the worker straight on the blocking pool, whose result is the answer.
void run_record_command(Invoke& call, Caller caller, std::string_view key,
                        std::expected<void, std::string> (*worker)(std::filesystem::path, std::string))
{
    if (!has_calling_window(call))
        return;
    auto secret = framework::arg_text(call, key);
    if (!secret) {
        call.resolver().reject(secret.error().message);
        return;
    }
    if (!caller.admit(call.resolver()))
        return;
    if (!shared_signin_enabled()) {
        call.resolver().resolve(false);
        return;
    }
    using Outcome = std::expected<void, std::string>;
    runtime::spawn_blocking<Outcome>(
        [worker, dir = signin::signin_dir(), secret = std::move(*secret)]() mutable {
            return worker(std::move(dir), std::move(secret));
        },
        [call = share(call)](runtime::Joined<Outcome> joined) {
            if (!joined)
                call->resolver().reject("worker");
            else if (!*joined)
                call->resolver().reject(joined->error());
            else
                call->resolver().resolve(true);
        });
}

// The common body of the two forget commands: false with shared sign-in off (nothing signed out,
// no marker moved), else forget_worker on the blocking pool. With OwnSignout::Seen the marker's
// value is taken as seen by this process: by the worker under the lock, or here when shared
// sign-in is off. `then` gets whether a record existed, or the error text ("worker", "busy",
// "no-vault"); it runs on the runtime's worker pool, or at once on the caller's thread with
// shared sign-in off.
void run_forget_job(OwnSignout own, std::function<void(std::expected<bool, std::string>)> then)
{
    if (!shared_signin_enabled()) {
        if (own == OwnSignout::Seen)
            raise_last_seen_signout(signin::read_signed_out_at(signin::signin_dir()));
        then(false);
        return;
    }
    using Outcome = std::expected<bool, std::string>;
    runtime::spawn_blocking<Outcome>([dir = signin::signin_dir(), own]() mutable { return forget_worker(std::move(dir), own); },
                                     [then = std::move(then)](runtime::Joined<Outcome> joined) {
                                         if (!joined)
                                             then(std::unexpected(std::string("worker")));
                                         else
                                             then(std::move(*joined));
                                     });
}

} // namespace

void kovra_signin_state(Invoke& call, Caller caller)
{
    if (!has_calling_window(call))
        return;
    if (!caller.admit(call.resolver()))
        return;
    if (!shared_signin_enabled()) {
        call.resolver().resolve(signed_in_answer(false));
        return;
    }
    // The Secret Service may wait for its unlock prompt; that wait belongs on the blocking pool,
    // not on the thread that runs every window.
    runtime::spawn_blocking<bool>(
        [] { return shared_record_found(); },
        [call = share(call)](runtime::Joined<bool> joined) {
            // A read that could not finish counts as a failed read: not signed in.
            call->resolver().resolve(signed_in_answer(joined && *joined));
        });
}

void kovra_signin_mint(Invoke& call, Caller caller)
{
    run_record_command(call, caller, "access", mint_worker);
}

void kovra_signin_share(Invoke& call, Caller caller)
{
    run_record_command(call, caller, "ticket", adopt_worker);
}

void kovra_signin_forget(Invoke& call, Caller)
{
    run_forget_job(OwnSignout::Watched, [call = share(call)](std::expected<bool, std::string> outcome) {
        if (outcome)
            call->resolver().resolve(*outcome);
        else
            call->resolver().reject(outcome.error());
    });
}

void kovra_signin_forget_here(Invoke& call, Caller caller)
{
    if (!has_calling_window(call))
        return;
    if (!caller.admit(call.resolver()))
        return;
    // This process makes the sign-out: its own watcher must not take the moved marker for one made
    // elsewhere, so the worker marks it seen before it releases the lock.
    run_forget_job(OwnSignout::Seen, [call = share(call)](std::expected<bool, std::string> outcome) {
        if (!outcome) {
            call->resolver().reject(outcome.error());
            return;
        }
        signin_log("forget: this app clears its cookies now");
        const bool existed = *outcome;
        framework::Webview webview = framework::webview_of(*call);
        // The navigation waits for the clear, so the page it loads no longer carries the old
        // cookies; a failed clear is ignored all the same. The wall here is always the built-in
        // address, whatever the process was started with.
        webview.clear_all_browsing_data([call, webview, existed](framework::Result<void>) {
            if (auto wall = framework::Url::parse(build_settings::BUILTIN_START_ADDRESS))
                (void)webview.navigate(wall->href());
            call->resolver().resolve(existed);
        });
    });
}

} // namespace shell
