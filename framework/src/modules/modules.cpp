/*
 * Puts the handlers of the built-in modules on one builder, so a shell needs a single call for
 * them.
 */
#include "framework/modules.hpp"

#include "module_support.hpp"

namespace framework::modules {

void register_builtin_modules(Builder& builder)
{
    register_app_module(builder);
    register_event_module(builder);
    register_path_module(builder);
    register_webview_module(builder);
    register_window_module(builder);
    register_unavailable_modules(builder);
}

} // namespace framework::modules
