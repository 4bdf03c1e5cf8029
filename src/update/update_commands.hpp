#pragma once

#include "command.hpp"

#include <framework/invoke.hpp>

namespace shell {

// The self-update commands; on the main thread, answering before they return. They write and
// start a program, so their rows admit only the panel page itself; each asks `caller` once its
// state and arguments are taken.
void kovra_update_begin(framework::Invoke& call, Caller caller);
void kovra_update_chunk(framework::Invoke& call, Caller caller);
void kovra_update_install(framework::Invoke& call, Caller caller);

} // namespace shell
