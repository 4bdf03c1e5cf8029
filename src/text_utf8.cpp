#include "text_utf8.hpp"

#include <glib.h>

namespace shell {

namespace {

// The White_Space property of the Unicode Character Database.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

bool is_continuation(unsigned char b) { return (b & 0xc0) == 0x80; }

} // namespace

Utf8Char decode_utf8_char(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t length;
    char32_t code_point;
    char32_t minimum;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code_point = lead & 0x1f;
        minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code_point = lead & 0x0f;
        minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length)
        return {};
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(byte(i)))
            return {};
        code_point = (code_point << 6) | (byte(i) & 0x3f);
    }
    if (code_point < minimum || code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff))
        return {};
    return { code_point, length, true };
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        auto c = decode_utf8_char(text);
        if (!c.valid)
            return false;
        text.remove_prefix(c.length);
    }
    return true;
}

std::string_view trim_unicode(std::string_view text)
{
    while (!text.empty()) {
        auto c = decode_utf8_char(text);
        if (!is_white_space(c.code_point))
            break;
        text.remove_prefix(c.length);
    }
    while (!text.empty()) {
        // Step back over continuation bytes to the start of the last character.
        std::size_t start = text.size() - 1;
        while (start > 0 && is_continuation(static_cast<unsigned char>(text[start])))
            --start;
        auto c = decode_utf8_char(text.substr(start));
        if (!is_white_space(c.code_point))
            break;
        text.remove_suffix(text.size() - start);
    }
    return text;
}

std::string unicode_lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto c = decode_utf8_char(text);
        text.remove_prefix(c.length);
        // GLib's per-character mapping is the simple one; the only unconditional full mapping
        // that differs is U+0130, which becomes 'i' followed by a combining dot above.
        if (c.code_point == 0x0130) {
            out += "i\xcc\x87";
            continue;
        }
        char buf[6];
        auto n = g_unichar_to_utf8(g_unichar_tolower(c.code_point), buf);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace shell
