#include "host.hpp"

#include "encoding.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unicode/uidna.h>
#include <vector>

namespace framework::url_detail {
namespace {

bool is_forbidden_host_code_point(char32_t c)
{
    switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c)
{
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Splits on '.', keeping empty items, as the standard's "strictly split" does.
std::vector<std::string_view> split_on_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// The IPv4 number parser. Values above 2^32 are clamped to it: every caller rejects them anyway,
// and the clamp keeps the arithmetic in range for arbitrarily long digit strings.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty())
        return 0;
    constexpr std::uint64_t limit = std::uint64_t { 1 } << 32;
    std::uint64_t value = 0;
    for (const char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        unsigned digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c))
            digit = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c))
            digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7')
            digit = c - '0';
        else
            return std::nullopt;
        value = value * radix + digit;
        if (value > limit)
            value = limit;
    }
    return value;
}

bool ends_in_a_number(std::string_view domain)
{
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain)
{
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    const std::uint64_t last_limit = std::uint64_t { 1 } << (8 * (5 - numbers.size()));
    if (numbers.back() >= last_limit)
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift != 0)
            out.push_back('.');
    }
    return out;
}

std::optional<std::string> parse_ipv6(std::u32string_view input)
{
    std::array<std::uint16_t, 8> address {};
    std::size_t group_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    const auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t { 0xFFFFFFFF }; };
    constexpr char32_t eof = 0xFFFFFFFF;

    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':')
            return std::nullopt;
        pointer += 2;
        compress = ++group_index;
    }
    while (at(pointer) != eof) {
        if (group_index == 8)
            return std::nullopt;
        if (at(pointer) == ':') {
            if (compress)
                return std::nullopt;
            ++pointer;
            compress = ++group_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + hex_value(at(pointer));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0)
                return std::nullopt;
            pointer -= length;
            if (group_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != eof) {
                std::optional<unsigned> ipv4_byte;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_ascii_digit(at(pointer)))
                    return std::nullopt;
                while (is_ascii_digit(at(pointer))) {
                    const unsigned number = at(pointer) - '0';
                    if (!ipv4_byte)
                        ipv4_byte = number;
                    else if (*ipv4_byte == 0)
                        return std::nullopt;
                    else
                        ipv4_byte = *ipv4_byte * 10 + number;
                    if (*ipv4_byte > 255)
                        return std::nullopt;
                    ++pointer;
                }
                address[group_index] = static_cast<std::uint16_t>(address[group_index] * 0x100 + *ipv4_byte);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++group_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            if (at(pointer) == eof)
                return std::nullopt;
        } else if (at(pointer) != eof) {
            return std::nullopt;
        }
        address[group_index] = static_cast<std::uint16_t>(value);
        ++group_index;
    }
    if (compress) {
        std::size_t swaps = group_index - *compress;
        group_index = 7;
        while (group_index != 0 && swaps > 0) {
            std::swap(address[group_index], address[*compress + swaps - 1]);
            --group_index;
            --swaps;
        }
    } else if (group_index != 8) {
        return std::nullopt;
    }

    // Serialization: the first longest run of two or more zero groups becomes "::".
    std::optional<std::size_t> run_start;
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > run_length) {
            run_start = i;
            run_length = j - i;
        }
        i = j;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (run_start && i == *run_start) {
            out += i == 0 ? "::" : ":";
            i += run_length - 1;
            continue;
        }
        const unsigned group = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (group >> shift) & 0xF;
            if (digit != 0 || started || shift == 0) {
                out.push_back(digits[digit]);
                started = true;
            }
        }
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

std::optional<std::string> parse_opaque_host(std::u32string_view input)
{
    std::string out;
    for (const char32_t c : input) {
        if (is_forbidden_host_code_point(c))
            return std::nullopt;
        percent_encode_append(out, c, PercentEncodeSet::C0Control);
    }
    return out;
}

bool starts_with_ace_prefix(std::string_view label)
{
    return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N')
        && label[2] == '-' && label[3] == '-';
}

bool has_label_with_ace_prefix(std::string_view domain)
{
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        if (starts_with_ace_prefix(domain.substr(start, dot == std::string_view::npos ? dot : dot - start)))
            return true;
        if (dot == std::string_view::npos)
            return false;
        start = dot + 1;
    }
}

// The UTS #46 processor the URL Standard asks for: nontransitional, with the bidi and joiner rules,
// without STD3 rules. ICU's object is immutable once opened and safe to share between threads, so
// one serves the whole process; it is never closed. ICU carries its data inside the library, so
// opening can only fail on a broken installation, where no non-ASCII host could be read at all.
const UIDNA* uts46()
{
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII
                                            | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        if (U_FAILURE(status) || opened == nullptr) {
            std::fprintf(stderr, "url: cannot open the ICU UTS #46 processor: %s\n", u_errorName(status));
            std::abort();
        }
        return opened;
    }();
    return idna;
}

// The errors ICU reports that the URL Standard does not check: CheckHyphens and VerifyDnsLength
// are false, so hyphens in any position, empty labels and long labels or names are fine.
constexpr std::uint32_t ignored_uts46_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG
    | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN
    | UIDNA_ERROR_HYPHEN_3_4;

using Uts46Call = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);

// Runs one of ICU's UTF-8 name conversions; none when ICU fails outright (not for label errors,
// which come back in `info`).
std::optional<std::string> run_uts46(Uts46Call call, std::string_view name, UIDNAInfo& info)
{
    if (name.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return std::nullopt;
    std::string out(name.size() * 2 + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        info = UIDNA_INFO_INITIALIZER;
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = call(uts46(), name.data(), static_cast<int32_t>(name.size()), out.data(),
                                    static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status) || length < 0)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// UTS #46 ToASCII as the URL Standard's domain to ASCII runs it (beStrict false), on the UTF-8
// form of the domain. The mapping is ICU's own, so a host reads exactly as the web engine, which
// links the same ICU, reads it (with ICU 72's tables U+1E9E still maps to "ss"). One rule that
// ICU 72 predates is added, since it can only refuse a name: with CheckHyphens false a label must
// not begin with "xn--" once its Punycode is decoded.
std::optional<std::string> uts46_to_ascii(const std::u32string& domain)
{
    std::string utf8;
    utf8.reserve(domain.size() + 8);
    for (const char32_t c : domain)
        utf8_append(utf8, c);
    UIDNAInfo info;
    auto ascii = run_uts46(uidna_nameToASCII_UTF8, utf8, info);
    if (!ascii || (info.errors & ~ignored_uts46_errors) != 0)
        return std::nullopt;
    // A decoded label beginning with "xn--" has hyphens in its third and fourth positions, so ICU
    // reports it among those; only then is the name decoded to look for one.
    if ((info.errors & UIDNA_ERROR_HYPHEN_3_4) != 0 && has_label_with_ace_prefix(*ascii)) {
        auto unicode = run_uts46(uidna_nameToUnicodeUTF8, *ascii, info);
        if (!unicode || has_label_with_ace_prefix(*unicode))
            return std::nullopt;
    }
    return ascii;
}

// "Domain to ASCII" with beStrict false, that is UTS #46 ToASCII without STD3 rules, hyphen or
// DNS-length checks, nontransitional. An ASCII name with no "xn--" label comes out of UTS #46
// lower-cased and otherwise unchanged, so only other names go through ICU.
std::optional<std::string> domain_to_ascii(const std::u32string& domain)
{
    // UTS #46 keeps every ASCII code point but the upper-case letters as it is (or fails the name),
    // so a forbidden ASCII code point in the input fails the final check whatever ICU would say.
    // Non-ASCII code points that map to forbidden ones (U+FF0F to '/') are caught by the check on
    // the result.
    bool ascii = true;
    for (const char32_t c : domain) {
        if (c < 0x80 && is_forbidden_domain_code_point(c))
            return std::nullopt;
        ascii = ascii && c < 0x80;
    }
    std::string result;
    if (ascii) {
        result.reserve(domain.size());
        for (const char32_t c : domain)
            result.push_back(static_cast<char>(ascii_lower(c)));
    }
    if (!ascii || has_label_with_ace_prefix(result)) {
        auto processed = uts46_to_ascii(domain);
        if (!processed)
            return std::nullopt;
        result = std::move(*processed);
    }
    if (result.empty())
        return std::nullopt;
    for (const char c : result) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || is_forbidden_domain_code_point(byte))
            return std::nullopt;
        if (byte >= 'A' && byte <= 'Z')
            return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<std::string> parse_host(std::u32string_view input, HostKind kind)
{
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']')
            return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (kind == HostKind::Opaque)
        return parse_opaque_host(input);
    if (input.empty())
        return std::nullopt;

    std::string bytes;
    for (const char32_t c : input)
        utf8_append(bytes, c);
    const std::u32string domain = utf8_decode(percent_decode(bytes));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain)
        return std::nullopt;
    if (ends_in_a_number(*ascii_domain))
        return parse_ipv4(*ascii_domain);
    return ascii_domain;
}

} // namespace framework::url_detail
