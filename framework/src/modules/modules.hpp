#pragma once

#include "framework/invoke.hpp"

#include <string_view>

namespace framework::modules {

// Routes an admitted "plugin:<module>|<command>" call of the built-in modules app, window,
// webview, path, menu, tray, image and resources (the event module is the IPC layer's own).
// Returns false when the module or command is unknown; the caller then answers
// "Command <name> not found". Main thread.
bool handle_module_command(std::string_view module, std::string_view command, Invoke& call);

} // namespace framework::modules
