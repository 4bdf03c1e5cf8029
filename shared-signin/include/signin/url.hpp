#pragma once

#include <string>
#include <string_view>

namespace signin {

// The ticket hand-off address that opens the panel already signed in:
// PLATFORM_BASE + "/api/sso/session?ticket=" + percent_encode_unreserved(ticket)
//               + "&next=" + percent_encode_unreserved(next_path).
// The address carries the ticket: never log it. Pure; any thread.
std::string handoff_url(std::string_view ticket, std::string_view next_path);

// Encodes every byte except A-Z, a-z, 0-9, "-", ".", "_" and "~" as "%" and two upper-case
// hexadecimal digits; each byte of a multi-byte UTF-8 character becomes its own group.
// Pure; any thread.
std::string percent_encode_unreserved(std::string_view text);

// The path of an address, with its query and fragment, beginning with exactly one "/": the text
// is trimmed, everything up to the first "://" dropped, then everything before the first "/",
// "?" or "#" (the authority). A query or fragment straight after the authority gets a "/" before
// it; nothing after the authority gives "/". Pure; any thread.
std::string start_path(std::string_view address);

} // namespace signin
