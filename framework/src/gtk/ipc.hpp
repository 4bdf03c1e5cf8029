// Page-to-native IPC: the private-world relay, the access check and the routing of calls, and the
// event module that carries events both ways.
#pragma once

#include "gtk/app_core.hpp"

#include <optional>
#include <string_view>

namespace framework::detail {

// Name of the script world that holds the relay and the message handler. Page script runs in the
// main world and cannot reach this one. The same names are written in js/relay.js.
inline constexpr const char* kIpcWorld = "framework-ipc";
inline constexpr const char* kIpcHandler = "frameworkIpc";

// Registers the reply-capable message handler in the private world of `ucm`, connects it to the
// window and adds the relay script (top frame, document start). Main thread; before the first load.
void install_ipc(const std::shared_ptr<WindowCore>& window, WebKitUserContentManager* ucm);

// Delivers an event to every page listening for it (only the pages of windows labelled
// `target_label` when one is given) and to every native listener. Main thread.
void deliver_event(AppCore& app, std::optional<std::string_view> target_label, std::string_view event,
                   const Json& payload);

// Whether `name` is acceptable as an event name: non-empty, ASCII letters, digits and "-/:_.".
bool valid_event_name(std::string_view name);

} // namespace framework::detail
