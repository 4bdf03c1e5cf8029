#include "modules/modules.hpp"

namespace framework::modules {

bool handle_module_command(std::string_view, std::string_view, Invoke&) { return false; }

} // namespace framework::modules
