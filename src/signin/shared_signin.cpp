#include "signin/shared_signin.hpp"

#include "signin/signin_workers.hpp"
#include "signin/signout_watch.hpp"

#include <signin/net.hpp>
#include <signin/store.hpp>
#include <signin/text.hpp>
#include <signin/url.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

namespace shell {

namespace {

// The body of start_shared_signin from the lock on: gives the hand-off address or the reason.
// The caller holds nothing; the lock taken here is released as this returns.
std::expected<std::string, StartFailure> hand_off_with_lock(const signin::SigninContext& context,
                                                            std::string_view start_address)
{
    auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
    if (!lock)
        return std::unexpected(StartFailure::Busy);

    signin::RecordReadResult read = signin::read_shared_record(context);
    if (std::holds_alternative<signin::RecordFailed>(read))
        return std::unexpected(StartFailure::NoVault);
    if (std::holds_alternative<signin::RecordNone>(read))
        return std::unexpected(StartFailure::NoRecord);
    const signin::SharedRecord& stored = std::get<signin::RecordFound>(read).record;

    auto refreshed = signin::refresh_session(*context.client, stored.refresh_token);
    if (!refreshed) {
        if (refreshed.error() == signin::NetError::Refused) {
            // The platform ended this session: no shell of this user should try it again.
            (void)signin::delete_shared_record(context);
            return std::unexpected(StartFailure::Refused);
        }
        return std::unexpected(StartFailure::Offline);
    }

    auto rotated = signin::make_shared_record(stored.user_id, refreshed->refresh_token);
    if (!rotated)
        return std::unexpected(StartFailure::NoVault);
    if (!signin::write_shared_record(context, signin::shared_record_json(*rotated)))
        return std::unexpected(StartFailure::NoVault);

    auto ticket = signin::post_ticket(*context.client, refreshed->token);
    if (!ticket) {
        if (ticket.error() == signin::NetError::Refused) {
            (void)signin::delete_shared_record(context);
            return std::unexpected(StartFailure::Refused);
        }
        // The rotated record stays: the next start refreshes with it.
        return std::unexpected(StartFailure::Offline);
    }
    return signin::handoff_url(*ticket, signin::start_path(start_address));
}

} // namespace

bool shared_signin_enabled()
{
    const char* value = std::getenv("KOVRA_SHARED_SIGNIN");
    if (value == nullptr)
        return true;
    // Text that is not UTF-8 keeps a byte that is not white space, so it is never "0".
    return signin::trim_unicode_whitespace(value) != "0";
}

std::string_view start_failure_word(StartFailure failure)
{
    switch (failure) {
    case StartFailure::NoRecord:
        return "no-record";
    case StartFailure::Refused:
        return "refused";
    case StartFailure::Offline:
        return "offline";
    case StartFailure::Busy:
        return "busy";
    case StartFailure::NoVault:
        return "no-vault";
    }
    return "no-record";
}

std::expected<std::string, StartFailure> start_shared_signin(std::string_view start_address)
{
    std::expected<std::string, StartFailure> outcome;
    {
        signin::SigninContext context = signin::make_signin_context();
        // Sign-outs made before this start are not this process's business: the watcher reacts
        // only to a marker that moves after this point, whatever happens below.
        raise_last_seen_signout(signin::read_signed_out_at(context.dir));
        outcome = hand_off_with_lock(context, start_address);
    }
    if (outcome)
        signin_log("start: shared session \u2192 ticket hand-off");
    else
        signin_log(std::string("start: own sign-in (") + std::string(start_failure_word(outcome.error())) + ")");
    return outcome;
}

std::future<std::expected<std::string, StartFailure>> start_shared_signin_async(std::string start_address)
{
    auto run = [address = std::move(start_address)] { return start_shared_signin(address); };
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(run));
    }
}

void start_signout_watch(const framework::Window& main_window, std::string wall_address)
{
    // The handler is kept by the window itself, so the handles it holds are dropped when the
    // window is destroyed; otherwise they would keep the window's core alive for ever.
    auto on_focus = std::make_shared<SignoutWatchState>(main_window.webview(), main_window, wall_address);
    main_window.on_event([state = std::move(on_focus)](const framework::Window& window,
                                                       const framework::WindowEvent& event) mutable {
        if (event.kind == framework::WindowEvent::Kind::Destroyed) {
            state.reset();
            return;
        }
        if (state)
            on_main_window_event(*state, window, event);
    });

    SignoutWatchState for_thread { main_window.webview(), main_window, std::move(wall_address) };
    try {
        std::thread(signout_watch, std::move(for_thread)).detach();
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "cannot start the sign-out watcher: %s\n", error.what());
        std::abort();
    }
}

} // namespace shell
