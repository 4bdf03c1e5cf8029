#pragma once

// Code-point and percent-encoding helpers shared by the URL parser and its host parser.

#include "framework/url.hpp"

#include <string>
#include <string_view>

namespace framework::url_detail {

inline constexpr char32_t replacement_character = 0xFFFD;

// Decodes UTF-8 as the Encoding Standard's decoder does: each maximal invalid subsequence becomes
// one U+FFFD, so any byte string gives a scalar value string. A leading BOM is kept.
std::u32string utf8_decode(std::string_view bytes);

// Appends the UTF-8 form of `c`, which must be a scalar value (the decoder only yields those).
void utf8_append(std::string& out, char32_t c);

// Whether `c` is in the percent-encode set. Every non-ASCII code point is in every set.
bool in_encode_set(char32_t c, PercentEncodeSet set);

// Appends `c` percent-encoded with `set` ("UTF-8 percent-encode").
void percent_encode_append(std::string& out, char32_t c, PercentEncodeSet set);

// Percent-decodes bytes: "%XX" with two hex digits becomes that byte, anything else is kept.
std::string percent_decode(std::string_view bytes);

inline bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }
inline unsigned hex_value(char32_t c)
{
    if (is_ascii_digit(c))
        return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(ascii_lower(c) - 'a') + 10;
}

} // namespace framework::url_detail
