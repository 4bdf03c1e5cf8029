#include "update_commands.hpp"

namespace shell {

void kovra_update_begin(framework::Invoke& call, bool) { call.resolver().reject("not built yet"); }
void kovra_update_chunk(framework::Invoke& call, bool) { call.resolver().reject("not built yet"); }
void kovra_update_install(framework::Invoke& call, bool) { call.resolver().reject("not built yet"); }

} // namespace shell
