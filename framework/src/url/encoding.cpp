/*
 * Converts between UTF-8 bytes, code points and percent-encoded ASCII. Input bytes are decoded
 * into scalar values first, then each value is tested against an encode set and written either as
 * itself or as the "%XX" form of its UTF-8 bytes. Malformed input is never reported as an error:
 * it turns into U+FFFD, which the encoding side accepts like other values. Percent-decoding works
 * on raw bytes, so its result may need a UTF-8 decode afterwards.
 */
#include "encoding.hpp"

namespace framework::url_detail {

std::u32string utf8_decode(std::string_view bytes)
{
    std::u32string out;
    // Enough for the worst case, since no input byte leads to more than one output element.
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // Range allowed for the next continuation byte. Some lead bytes narrow it for the byte right
    // after them, and it must return to 80..BF once that byte has been handled.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            ++i;
            if (byte <= 0x7F) {
                out.push_back(byte);
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                code_point = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                // E0 followed by less than A0 would be an overlong form, and ED followed by more
                // than 9F would be a surrogate. E0 80 therefore gives two U+FFFD: one for E0, one
                // for the stray 80.
                if (byte == 0xE0)
                    lower = 0xA0;
                if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                code_point = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                // These bounds exclude overlong forms below U+10000 and values above U+10FFFF.
                if (byte == 0xF0)
                    lower = 0x90;
                if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                code_point = byte & 0x07;
            } else {
                out.push_back(replacement_character);
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            // The sequence so far is one error; the offending byte starts afresh, unconsumed.
            needed = seen = 0;
            code_point = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(replacement_character);
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3F);
        if (++seen == needed) {
            out.push_back(code_point);
            needed = seen = 0;
            code_point = 0;
        }
    }
    // Input that ends inside a sequence yields one U+FFFD for the whole unfinished part.
    if (needed != 0)
        out.push_back(replacement_character);
    return out;
}

namespace {

// Writes the UTF-8 form of the scalar value `c` to `out` and returns how many bytes it took.
std::size_t utf8_encode(char32_t c, char (&out)[4])
{
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

} // namespace

void utf8_append(std::string& out, char32_t c)
{
    char bytes[4];
    // Argument order does not matter here: the first argument is just a pointer, and the buffer is
    // read after the encoder has filled it.
    out.append(bytes, utf8_encode(c, bytes));
}

bool in_encode_set(char32_t c, PercentEncodeSet set)
{
    // Each set is the previous one plus a few code points, so the checks fall through from the
    // widest set down to the C0 control set.
    if (c < 0x20 || c > 0x7E)
        return true;
    // The case order carries the nesting. Moving a case or dropping a fallthrough would shrink the
    // wider sets above it.
    switch (set) {
    case PercentEncodeSet::FormUrlencoded:
        if (c == '!' || (c >= '\'' && c <= ')') || c == '~')
            return true;
        [[fallthrough]];
    case PercentEncodeSet::Component:
        if ((c >= '$' && c <= '&') || c == '+' || c == ',')
            return true;
        [[fallthrough]];
    case PercentEncodeSet::Userinfo:
        if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
            return true;
        [[fallthrough]];
    case PercentEncodeSet::Path:
        if (c == '?' || c == '^' || c == '`' || c == '{' || c == '}')
            return true;
        [[fallthrough]];
    case PercentEncodeSet::Query:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    // This set and the two below return directly, because they are not links in the fallthrough
    // chain.
    case PercentEncodeSet::SpecialQuery:
        return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
    case PercentEncodeSet::Fragment:
        return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case PercentEncodeSet::C0Control:
        return false;
    }
    return true;
}

void percent_encode_append(std::string& out, char32_t c, PercentEncodeSet set)
{
    // A value outside the set lies in 0x20..0x7E, so the narrowing cast loses nothing. '%' belongs
    // to the Component and FormUrlencoded sets but not the narrower ones, where an existing "%20"
    // passes through unchanged.
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char digits[] = "0123456789ABCDEF";
    char bytes[4];
    const std::size_t count = utf8_encode(c, bytes);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out.push_back('%');
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
}

std::string percent_decode(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A '%' without two hex digits after it stays literal. Output is not scanned again, so
        // "%2541" becomes "%41", not "A".
        if (c == '%' && i + 2 < bytes.size() && is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 1]))
            && is_ascii_hex_digit(static_cast<unsigned char>(bytes[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16
                                            + hex_value(static_cast<unsigned char>(bytes[i + 2]))));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace framework::url_detail

namespace framework {

std::string percent_encode(std::string_view input, PercentEncodeSet set)
{
    std::string out;
    out.reserve(input.size());
    // Going through the decoder means an invalid byte comes out as "%EF%BF%BD" rather than as its
    // own value.
    for (const char32_t c : url_detail::utf8_decode(input))
        url_detail::percent_encode_append(out, c, set);
    return out;
}

} // namespace framework
