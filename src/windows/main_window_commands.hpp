#pragma once

#include "command.hpp"

#include <framework/invoke.hpp>

namespace shell {

// The gate commands, kovra_gate_open and kovra_gate_show (one behaviour under two names): the
// own panel page asks for its window to be shown. Answers null, the calling window's error text,
// the row's refusal, or the show request's error text. Main thread; answers before it returns.
void kovra_gate_show(framework::Invoke& call, Caller caller);

// kovra_app_ready: the own panel page reports that it is ready. Keeps no state and changes
// nothing; answers null, the calling window's error text, or the row's refusal. Main thread;
// answers before it returns.
void kovra_app_ready(framework::Invoke& call, Caller caller);

} // namespace shell
