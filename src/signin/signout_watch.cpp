#include "signin/signout_watch.hpp"

#include "signin/shared_signin.hpp"

#include <framework/main_loop.hpp>
#include <framework/url.hpp>
#include <signin/store.hpp>

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

namespace shell {

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(1500);

constexpr const char* kSignedOutElsewhereLine =
    "[kovra-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n";

bool webview_alive(const framework::Webview& webview)
{
    return webview.url().has_value();
}

} // namespace

bool check_signed_out_elsewhere(const framework::Webview& webview, std::string_view wall_address)
{
    const std::int64_t marker = signin::read_signed_out_at(signin::signin_dir());
    // Only the check that moves the stamp acts; one that loses the race to the watcher, the focus
    // handler or this shell's own sign-out leaves the page alone.
    if (!raise_last_seen_signout(marker))
        return webview_alive(webview);

    std::fputs(kSignedOutElsewhereLine, stderr);

    auto wall = framework::Url::parse(wall_address);
    // The wall page must not load with the old session's cookies, so the navigation waits for the
    // clear to end; a clear that failed still lets it go on, there is nothing better to show.
    if (framework::is_main_thread()) {
        std::optional<std::string> address;
        if (wall)
            address = wall->href();
        webview.clear_all_browsing_data([webview, address = std::move(address)](framework::Result<void>) {
            if (address)
                (void)webview.navigate(*address);
        });
        return wall ? webview.is_alive() : webview_alive(webview);
    }
    (void)webview.clear_all_browsing_data_and_wait();
    if (!wall)
        return webview_alive(webview);
    return webview.navigate(wall->href()).has_value();
}

void signout_watch(SignoutWatchState state)
{
    for (;;) {
        std::this_thread::sleep_for(kPollPeriod);
        if (!check_signed_out_elsewhere(state.webview, state.wall_address))
            break;
    }
}

void on_main_window_event(const SignoutWatchState& state, const framework::Window&,
                          const framework::WindowEvent& event)
{
    if (event.kind != framework::WindowEvent::Kind::Focused || !event.focused)
        return;
    (void)check_signed_out_elsewhere(state.webview, state.wall_address);
}

} // namespace shell
