// The menu, tray, image and resources modules. The shell has no menu bar, no context menu and no
// tray icon, and holds no image or other resources on the page's behalf, so their commands exist
// only so that a page calling one gets a clear answer instead of "not found".
#include "framework/module_commands.hpp"
#include "module_support.hpp"

namespace framework::modules {

void register_unavailable_modules(Builder& builder)
{
    for (std::string_view module : { "menu", "tray", "image", "resources" }) {
        builder.module(std::string(module), [module](std::string_view command, Invoke& call) {
            const ModuleCommand* entry = find_module_command(module, command);
            if (!entry)
                return false;
            call.resolver().reject(unavailable_text(entry->full_name));
            return true;
        });
    }
}

} // namespace framework::modules
