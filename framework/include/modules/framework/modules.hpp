#pragma once

#include "framework/app.hpp"

namespace framework::modules {

// Registers the framework's built-in modules with `builder`: app, event, path, webview and window,
// and menu, tray, image and resources, which this shell carries only as names (each of their
// commands is refused with "<name> is not available in this shell"). A program registers them
// before Builder::run; without them every "plugin:" call answers "Command <name> not found".
void register_builtin_modules(Builder& builder);

} // namespace framework::modules
