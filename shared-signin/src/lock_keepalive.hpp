#pragma once

// The link between the device lock and the library's blocking calls. Internal.

namespace signin::detail {

// Refreshes the modification time of every device lock file that this process holds and that is
// still the file it created. Called before each platform request and each Secret Service call, so
// that a holder working through slow calls is never mistaken for an abandoned one. Any thread;
// failures are ignored.
void touch_held_locks();

} // namespace signin::detail
