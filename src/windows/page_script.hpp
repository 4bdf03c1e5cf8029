#pragma once

#include <string>
#include <string_view>

namespace shell {

// The program's page script (speech bridge and scope guard), embedded at build time, with the
// platform domain of the build settings written into it as a JavaScript string literal. Built
// once, on the first call; any thread.
std::string_view page_script_text();

// The embedded page script with `domain` in place of its quoted placeholder, written as
// js_string_literal writes it, so that any text gives a script that parses. Pure; any thread.
std::string page_script_for_domain(std::string_view domain);

} // namespace shell
