#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace shell {

// The two command-line sign-in modes. They work without a window, without the framework and
// without touching the environment, and ignore KOVRA_SHARED_SIGNIN.
enum class SigninCliMode {
    State,   // "--kovra-signin-state": print whether a shared sign-in record exists
    SignOut, // "--kovra-signout": sign out everywhere
};

// The mode that `args` (every process argument, the program name included) asks for: each whole
// argument is compared as exact, case-sensitive text, and the state mode wins when both options
// are present. None when neither is. Pure; any thread.
std::optional<SigninCliMode> signin_cli_mode(std::span<const std::string_view> args);

// Runs `mode` to its end and gives the process's exit status. The state mode prints
// "shared sign-in: signed in" or "shared sign-in: signed out" to standard output and gives 0 (a
// Secret Service failure reads as signed out; no lock is taken, nothing is written). The sign-out
// mode prints "shared sign-in: signed out (record removed)" or "… (no record)" to standard output
// and gives 0, or "shared sign-in: sign-out failed (<reason>)" to standard error and gives 2.
// Blocking; main thread, before anything else of the shell has run.
int run_signin_cli(SigninCliMode mode);

} // namespace shell
