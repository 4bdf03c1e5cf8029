// Page-to-native IPC: the private-world relay, the access check and the routing of calls.
#pragma once

#include "app_core.hpp"

namespace framework::detail {

// Name of the script world that holds the relay and the message handler. Page script runs in the
// main world and cannot reach this one. The same names are written in js/relay.js.
inline constexpr const char* kIpcWorld = "framework-ipc";
inline constexpr const char* kIpcHandler = "frameworkIpc";

// Registers the reply-capable message handler in the private world of `ucm`, connects it to the
// window and adds the relay script (top frame, document start). Main thread; before the first load.
void install_ipc(const std::shared_ptr<WindowCore>& window, WebKitUserContentManager* ucm);

} // namespace framework::detail
