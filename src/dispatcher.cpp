#include "dispatcher.hpp"
#include "own_page.hpp"

namespace shell {

bool is_own_page(const framework::Invoke&) { return false; }
bool dispatch_command(framework::Invoke&) { return false; }

} // namespace shell
