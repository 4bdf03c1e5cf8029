/*
 * Rejects each sign-in command's call with the same fixed text before the function returns; the
 * own-page flag stays unnamed because the answer does not depend on it.
 */
#include "signin_commands.hpp"

namespace shell {

void kovra_signin_state(framework::Invoke call, bool) { call.resolver().reject("not built yet"); }
void kovra_signin_mint(framework::Invoke call, bool) { call.resolver().reject("not built yet"); }
void kovra_signin_share(framework::Invoke call, bool) { call.resolver().reject("not built yet"); }
void kovra_signin_forget(framework::Invoke call) { call.resolver().reject("not built yet"); }
void kovra_signin_forget_here(framework::Invoke call, bool) { call.resolver().reject("not built yet"); }

} // namespace shell
