#pragma once

#include <framework/invoke.hpp>

namespace shell {

// The self-update commands; sync, on the main thread, answering before they return.
// `own_page` is the dispatcher's own-page decision for the call: these commands write and start
// a program, so only the panel page itself may use them.
void kovra_update_begin(framework::Invoke& call, bool own_page);
void kovra_update_chunk(framework::Invoke& call, bool own_page);
void kovra_update_install(framework::Invoke& call, bool own_page);

} // namespace shell
