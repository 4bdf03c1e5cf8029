#pragma once

#include <string>
#include <string_view>

namespace shell {

// `text` as a double-quoted JavaScript string literal: '"' and '\' get a backslash; tab, carriage
// return, line feed and NUL become \t, \r, \n and \0 (NUL becomes \u{0} where a digit follows,
// since "\0" followed by a digit would read as a legacy octal escape); every other control,
// format, separator (other than the plain space), private-use or unassigned character becomes
// \u{hex} with lower-case digits; everything else, non-ASCII letters included, is kept as it is.
// A byte that is not part of well-formed UTF-8 is written as \u{fffd}. Pure; any thread.
std::string js_string_literal(std::string_view text);

// The script injected at document start into every top-level page of the main window: the two
// globals window.__KV_PANEL_URL (the start address) and window.__KV_BOOT_LANG, each on its own
// line, followed by `page_script` byte for byte. Pure; any thread.
std::string build_init_script(std::string_view start_address, std::string_view boot_language,
                              std::string_view page_script);

} // namespace shell
