// Semantic version parsing (MAJOR.MINOR.PATCH[-pre][+build]).
#include "framework/context.hpp"

#include <charconv>

namespace framework {

namespace {

bool is_identifier_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s)
{
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    // An empty text is not a number, so "1..3" fails, and parse_number may call front() once this
    // has returned true.
    return !s.empty();
}

// A numeric part: digits only, no leading zero unless it is "0", within 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view s)
{
    if (!all_digits(s) || (s.size() > 1 && s.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The digits are already checked, so what can still fail here is the range:
    // 18446744073709551615 parses, one more is refused.
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Dot-separated identifiers, each non-empty and of [0-9A-Za-z-]; numeric pre-release identifiers
// must not have leading zeros.
bool valid_identifiers(std::string_view s, bool numeric_without_leading_zero)
{
    if (s.empty())
        return false;
    for (;;) {
        auto dot = s.find('.');
        auto part = s.substr(0, dot);
        if (part.empty())
            return false;
        for (char c : part)
            if (!is_identifier_char(c))
                return false;
        // "0" and "01a" pass, "01" does not: the rule covers only identifiers made entirely of
        // digits.
        if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0')
            return false;
        if (dot == std::string_view::npos)
            return true;
        // After a trailing dot this leaves an empty text, which the next round rejects as an empty
        // part.
        s.remove_prefix(dot + 1);
    }
}

} // namespace

std::optional<SemVer> SemVer::parse(std::string_view text)
{
    SemVer out;
    // The build part is cut off before looking for '-', because it may contain hyphens itself:
    // "1.0.0+a-b" has build "a-b" and no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        out.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(out.build, false))
            return std::nullopt;
        text = text.substr(0, plus);
    }
    // The first '-' ends the numbers; later ones belong to the pre-release, as in "1.0.0-x-y".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        out.pre_release = std::string(text.substr(dash + 1));
        if (!valid_identifiers(out.pre_release, true))
            return std::nullopt;
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = { &out.major, &out.minor, &out.patch };
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos))
            return std::nullopt;
        // For the third number dot is npos, and substr then takes the whole remaining text.
        auto number = parse_number(text.substr(0, dot));
        if (!number)
            return std::nullopt;
        *parts[i] = *number;
        text = i < 2 ? text.substr(dot + 1) : std::string_view {};
    }
    return out;
}

} // namespace framework
