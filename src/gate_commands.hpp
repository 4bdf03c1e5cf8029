#pragma once

#include <framework/invoke.hpp>

namespace shell {

// The gate commands, kovra_gate_open and kovra_gate_show (one behaviour under two names): the
// own panel page asks for its window to be shown. `own_page` is the dispatcher's own-page
// decision for the call. Answers null, the calling window's error text, "gate: not the
// application's own page", or the show request's error text. Sync; main thread; answers before
// it returns.
void kovra_gate_open(framework::Invoke& call, bool own_page);

// kovra_app_ready: the own panel page reports that it is ready. Keeps no state and changes
// nothing; answers null, the calling window's error text, or "ready: not the application's own
// page". Sync; main thread; answers before it returns.
void kovra_app_ready(framework::Invoke& call, bool own_page);

} // namespace shell
