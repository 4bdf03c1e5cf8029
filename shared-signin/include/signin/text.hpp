#pragma once

// UTF-8 text helpers of the library, also used by the shells built on it. All are pure and
// thread-safe.

#include <cstddef>
#include <string_view>

namespace signin {

// The first character of `text`: its code point and its length in bytes, or, when `text` does
// not start with a well-formed UTF-8 sequence (overlong forms, surrogates and values past
// U+10FFFF are not well-formed), `valid` false, code point 0 and length 1. NUL is an ordinary
// character here. `text` must not be empty.
struct Utf8Char {
    char32_t code_point = 0;
    std::size_t length = 1;
    bool valid = false;
};
Utf8Char decode_utf8_char(std::string_view text);

// Whether `bytes` is well-formed UTF-8 as decode_utf8_char reads it. Noncharacters are accepted,
// as every other reader of the shared files accepts them.
bool is_utf8(std::string_view bytes);

// Removes the characters with the Unicode White_Space property from both ends of UTF-8 text; the
// result views into `text`. Text that is not UTF-8 is trimmed of ASCII white space only.
std::string_view trim_unicode_whitespace(std::string_view text);

} // namespace signin
