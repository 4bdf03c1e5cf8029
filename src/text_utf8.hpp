#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace shell {

// Small UTF-8 helpers for the locale rules and the init script. All are pure and thread-safe.

// The first character of `text`: its code point and its length in bytes, or, when `text` does
// not start with a well-formed UTF-8 sequence (overlong forms, surrogates and values past
// U+10FFFF are not well-formed), `valid` false and length 1. NUL is an ordinary character here.
// `text` must not be empty.
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Char decode_utf8_char(std::string_view text);

// Whether `text` is well-formed UTF-8 (NUL included).
bool is_valid_utf8(std::string_view text);

// `text` without leading and trailing characters of the Unicode White_Space property.
// `text` must be valid UTF-8; the result views into it.
std::string_view trim_unicode(std::string_view text);

// Full, locale-independent Unicode lower-casing of valid UTF-8 `text`, without the conditional
// final-sigma rule (it needs a cased letter before the sigma, so it never touches the two-byte
// texts the boot language keeps).
std::string unicode_lower(std::string_view text);

} // namespace shell
