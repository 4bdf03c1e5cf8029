#include "window_commands.hpp"

namespace shell {

void kovra_window_ctl(framework::Invoke call) { call.resolver().reject("kovra_window_ctl: not built yet"); }
void kovra_open_window(framework::Invoke call) { call.resolver().reject("kovra_open_window: not built yet"); }
void kovra_open_app_window(framework::Invoke& call) { call.resolver().reject("kovra_open_app_window: not built yet"); }

} // namespace shell
