#pragma once

#include <string>
#include <string_view>

namespace signin {

// PLATFORM_BASE + "/api/sso/session?ticket=" + enc(ticket) + "&next=" + enc(path).
std::string handoff_url(std::string_view ticket, std::string_view next_path);
// Unreserved bytes (A-Z a-z 0-9 - . _ ~) stay; every other byte becomes %XX (upper-case hex).
std::string percent_encode_unreserved(std::string_view text);
// The path (with query and fragment) of an address, always beginning with exactly one "/".
std::string start_path(std::string_view address);

} // namespace signin
