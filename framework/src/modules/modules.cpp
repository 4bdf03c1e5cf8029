#include "modules/modules.hpp"

#include "framework/main_loop.hpp"
#include "modules/module_support.hpp"

#include <glib.h>

namespace framework::modules {

bool handle_module_command(std::string_view module, std::string_view command, Invoke& call)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    if (module == "app")
        return handle_app_command(command, call);
    if (module == "window")
        return handle_window_command(command, call);
    if (module == "webview")
        return handle_webview_command(command, call);
    if (module == "path")
        return handle_path_command(command, call);
    return handle_unavailable_command(module, command, call);
}

} // namespace framework::modules
