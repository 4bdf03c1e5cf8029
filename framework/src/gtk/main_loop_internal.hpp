// The parts of the main-loop bridge that only the application's own exit path uses.
#pragma once

namespace framework::detail {

// Marks the main loop as gone: later posts answer false and every worker still waiting in
// run_on_main_and_wait for a job that has not started is released with false. Idempotent.
// Called on the main thread when the loop has stopped, before windows close and pools join.
void close_main_loop();

// Whether close_main_loop has run. Any thread.
bool main_loop_closed();

} // namespace framework::detail
