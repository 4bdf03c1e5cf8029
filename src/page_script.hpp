#pragma once

#include <string_view>

namespace shell {

// The program's page script (speech bridge and scope guard), embedded at build time.
std::string_view page_script_text();

} // namespace shell
