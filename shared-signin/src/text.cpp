#include "text.hpp"

#include <limits>

namespace signin::detail {

namespace {

// Decodes one UTF-8 sequence starting at `pos`; gives the code point and advances `pos`, or none
// when the sequence is malformed.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    pos += length;
    return value;
}

bool is_white_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

} // namespace

bool is_utf8(std::string_view bytes)
{
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (!decode_at(bytes, pos))
            return false;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text)
{
    if (!is_utf8(text)) {
        constexpr std::string_view ascii = " \t\n\v\f\r";
        const auto first = text.find_first_not_of(ascii);
        if (first == std::string_view::npos)
            return {};
        return text.substr(first, text.find_last_not_of(ascii) - first + 1);
    }
    // Leading white space: decode forwards.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        const auto c = decode_at(text, next);
        if (!c || !is_white_space(*c))
            break;
        start = next;
    }
    // Trailing white space: step back to the start of each character, then decode it.
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
            --begin;
        std::size_t probe = begin;
        const auto c = decode_at(text, probe);
        if (!c || !is_white_space(*c))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::optional<std::int64_t> parse_i64(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    // Accumulate as a negative number so that the smallest value parses without overflow.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        const int digit = ch - '0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace signin::detail
