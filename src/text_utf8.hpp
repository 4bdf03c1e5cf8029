#pragma once

#include <signin/text.hpp>

#include <string>
#include <string_view>

namespace shell {

// Small UTF-8 helpers for the locale rules and the init script. All are pure and thread-safe.
// Decoding and trimming are the sign-in library's, so both read text by the same rules.

// The first character of `text` (see signin::decode_utf8_char). `text` must not be empty.
using signin::Utf8Char;
using signin::decode_utf8_char;

// Whether `text` is well-formed UTF-8 (NUL included).
inline bool is_valid_utf8(std::string_view text) { return signin::is_utf8(text); }

// `text` without leading and trailing characters of the Unicode White_Space property; text that
// is not UTF-8 loses ASCII white space only. The result views into `text`.
inline std::string_view trim_unicode(std::string_view text) { return signin::trim_unicode_whitespace(text); }

// Full, locale-independent Unicode lower-casing of valid UTF-8 `text`, without the conditional
// final-sigma rule (it needs a cased letter before the sigma, so it never touches the two-byte
// texts the boot language keeps).
std::string unicode_lower(std::string_view text);

} // namespace shell
