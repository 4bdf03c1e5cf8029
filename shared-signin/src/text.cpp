/*
 * Decodes UTF-8 strictly, one character at a time, and builds validation and trimming on that
 * decoder. Trimming validates the whole text first, so its loops can use decoded characters
 * without testing them, and it returns a view into the caller's bytes, which must outlive it.
 */
#include "signin/text.hpp"

namespace signin {

namespace {

// The White_Space property of the Unicode Character Database.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

Utf8Char decode_utf8_char(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Reads the first byte without a length test, so text must not be empty; the callers here loop
    // only while bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards would exceed U+10FFFF, so they
    // fall to the last branch together with stray continuation bytes.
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
        return {};
    }
    if (text.size() < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i)))
            return {};
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Catches what the lead byte alone cannot: E0 80 80 decodes to 0, below the minimum 0x800, and
    // ED A0 80 decodes to the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return { value, length, true };
}

bool is_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const Utf8Char c = decode_utf8_char(bytes);
        if (!c.valid)
            return false;
        bytes.remove_prefix(c.length);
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
        // The second search cannot fail, since a character to keep was already found.
        return text.substr(first, text.find_last_not_of(ascii) - first + 1);
    }
    while (!text.empty()) {
        const Utf8Char c = decode_utf8_char(text);
        if (!is_white_space(c.code_point))
            break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        // With "a" followed by E3 80 80, start moves from 3 to 1, U+3000 is decoded and removed,
        // and "a" remains.
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        if (!is_white_space(decode_utf8_char(text.substr(start)).code_point))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

} // namespace signin
