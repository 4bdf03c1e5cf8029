#pragma once

#include <framework/invoke.hpp>

#include <string_view>

namespace shell {

// The program's one invoke handler. For a command of the command table that has a body it decides
// who called as the row asks, runs the body where the row says and returns true; the call is then
// answered exactly once, now or from the work the body started. Returns false for every other
// name, leaving the call unanswered for the framework to reject. Main thread (the thread that
// delivers IPC calls).
bool dispatch_command(framework::Invoke& call);

// Whether `name` is a command the dispatcher handles: exact, case-sensitive, whole-name matching.
// Pure; any thread.
bool handles_command(std::string_view name);

} // namespace shell
