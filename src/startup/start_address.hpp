#pragma once

#include <framework/url.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// build_settings::BUILTIN_START_ADDRESS as the URL parser reads it, parsed on first use; null when
// the build setting is not an address with a host. Any thread.
const framework::Url* builtin_start_url();

// Whether `url` is https on the host of BUILTIN_START_ADDRESS (port, path, query and fragment are
// not compared); false when the built-in address has no host. Any thread.
bool is_platform_https(const framework::Url& url);

// The start address for this run, chosen from the process's first argument after the program
// name (none when there is no such argument). The argument is taken, exactly as typed, only when
// it is valid UTF-8 and parses as an https address whose host equals the host of
// build_settings::BUILTIN_START_ADDRESS (port, path, query and fragment are not compared);
// otherwise, silently, the built-in address is. Pure; any thread.
std::string choose_start_address(std::optional<std::string_view> first_argument);

} // namespace shell
