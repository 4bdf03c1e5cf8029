#pragma once

#include <framework/invoke.hpp>

namespace shell {

// The sign-in commands. `own_page` is the dispatcher's own-page decision, taken when the call
// arrived. `kovra_signin_state` is started on the main thread and answers from the blocking pool,
// where its Secret Service read runs; the others are async bodies run on the runtime with the call
// moved in.
void kovra_signin_state(framework::Invoke call, bool own_page);
void kovra_signin_mint(framework::Invoke call, bool own_page);
void kovra_signin_share(framework::Invoke call, bool own_page);
void kovra_signin_forget(framework::Invoke call);
void kovra_signin_forget_here(framework::Invoke call, bool own_page);

} // namespace shell
