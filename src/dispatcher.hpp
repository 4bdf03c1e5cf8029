#pragma once

#include <framework/invoke.hpp>

namespace shell {

// The program's one invoke handler. Returns true for the 17 handled names (the call is then
// answered exactly once, now or from a task it started) and false for every other name.
// Runs on the thread that delivers IPC calls (the main thread).
bool dispatch_command(framework::Invoke& call);

} // namespace shell
