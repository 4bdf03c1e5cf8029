#pragma once

#include <framework/app.hpp>
#include <framework/result.hpp>

#include <string>
#include <string_view>

namespace shell {

// What start-up hands the set-up step: the main window's title, and the start address, which
// lives for the whole process (the set-up step and the sign-out watch keep using it).
struct LaunchSettings {
    std::string display_name;
    std::string boot_language;
    std::string_view start_address;
};

// The framework's set-up hook: registers the update slot, starts the start-up sign-in when shared
// sign-in is on (on a thread of its own) and meanwhile builds the main window ("main", maximized,
// titled `settings.display_name`) with the init script, hidden and loading nothing; queues the
// media settings and the permission policy; once the sign-in has decided, loads the start address
// or the sign-in hand-off address, shows and focuses the window, and with shared sign-in on
// connects the sign-out watch. Returns the framework's error when the main window cannot be built.
// Ends the process when the window address does not parse. Main thread, once, before any window
// exists.
framework::Result<void> setup_app(framework::App& app, LaunchSettings settings);

} // namespace shell
