#pragma once

// Small text helpers shared by the library's sources. Internal: not part of the public headers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace signin::detail {

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Noncharacters are accepted, as every other reader of the shared files accepts them.
bool is_utf8(std::string_view bytes);

// Removes the characters with the Unicode White_Space property from both ends of UTF-8 text.
// Text that is not UTF-8 is trimmed of ASCII white space only.
std::string_view trim_unicode_whitespace(std::string_view text);

// Parses a signed 64-bit decimal integer: an optional "+" or "-", then one or more ASCII digits,
// nothing else. None on an empty value, any other character, or overflow.
std::optional<std::int64_t> parse_i64(std::string_view text);

} // namespace signin::detail
