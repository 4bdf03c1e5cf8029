#pragma once

#include <framework/invoke.hpp>

#include <string_view>

namespace shell {

// The program's one invoke handler. Returns true for the 17 handled names (the call is then
// answered exactly once, now or from a task it started) and false for every other name.
// Runs on the thread that delivers IPC calls (the main thread).
bool dispatch_command(framework::Invoke& call);

// Whether `name` is one of the 17 handled command names: exact, case-sensitive, whole-name
// matching. Pure; any thread.
bool handles_command(std::string_view name);

} // namespace shell
