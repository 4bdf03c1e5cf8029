#pragma once

#include "command.hpp"

#include <framework/invoke.hpp>

namespace shell {

// The sign-in commands. Each takes its arguments and asks `caller` on the main thread, then runs
// its Secret Service, lock and HTTP work straight on the runtime's blocking pool and answers when
// that work is done (at once with shared sign-in off, or when it refuses the call).
void kovra_signin_state(framework::Invoke& call, Caller caller);
void kovra_signin_mint(framework::Invoke& call, Caller caller);
void kovra_signin_share(framework::Invoke& call, Caller caller);
void kovra_signin_forget(framework::Invoke& call, Caller caller);
void kovra_signin_forget_here(framework::Invoke& call, Caller caller);

} // namespace shell
