#pragma once

#include <framework/invoke.hpp>

namespace shell {

// Async bodies: run on the async runtime with the call moved in; they answer it themselves.
void kovra_window_ctl(framework::Invoke call);
void kovra_open_window(framework::Invoke call);
// Sync: runs on the main thread and answers before it returns.
void kovra_open_app_window(framework::Invoke& call);

} // namespace shell
