/*
 * Turns URL text into a UrlRecord, resolving it against an optional base record. The text is first
 * decoded, trimmed and stripped of tabs and newlines, then walked by a state machine that looks at
 * one code point per step. States pass work along through a shared cursor, a text buffer and a
 * path buffer; a state that wants its successor to see the same code point moves the cursor back
 * by one. The end of input is fed in as a code point of its own, which lets the current state
 * finish its part. Any failing step discards the whole result.
 */
#include "encoding.hpp"
#include "host.hpp"
#include "url_record.hpp"

#include <cstdint>

namespace framework::url_detail {

std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// The comparison is exact, which works for parsed URLs because the Scheme state lower-cases first.
// An empty scheme is not special, so a backslash does not count as a slash until the scheme has
// been set.
bool is_special_scheme(std::string_view scheme)
{
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp"
        || scheme == "file";
}

namespace {

// Lies above the largest Unicode code point, 0x10FFFF, so it cannot be confused with a decoded
// character.
constexpr char32_t eof = 0xFFFFFFFF;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

bool is_c0_control_or_space(char32_t c) { return c <= 0x20; }
bool is_tab_or_newline(char32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D; }

// Accepts both spellings, "C:" and "C|". The Path state rewrites the second to the first when it
// stores the segment.
bool is_windows_drive_letter(std::u32string_view s)
{
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_windows_drive_letter(std::string_view s)
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s)
{
    return is_windows_drive_letter(s) && s[1] == ':';
}

// The letter must be a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::u32string_view s)
{
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into
        // huge code points.
        if (ascii_lower(static_cast<unsigned char>(a[i])) != ascii_lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

// Each dot may be written plainly or as "%2e" in either case, so four spellings have to be tested.
bool is_double_dot_segment(std::string_view s)
{
    return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.")
        || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Drops the last segment, except that a file path holding just a drive letter keeps it: ["C:"]
// stays, while ["C:", "a"] becomes ["C:"]. An empty path is left as it is.
void shorten_path(UrlRecord& url)
{
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty())
        url.path.pop_back();
}

// Trims control characters and spaces from both ends, then drops tabs and newlines anywhere
// inside, so "ht\ntp:" reads as "http:". The trimmed text starts and ends with a code point above
// 0x20, so the second pass cannot expose a new space at either end.
std::u32string preprocess(std::string_view input)
{
    std::u32string decoded = utf8_decode(input);
    std::size_t begin = 0;
    std::size_t end = decoded.size();
    while (begin < end && is_c0_control_or_space(decoded[begin]))
        ++begin;
    while (end > begin && is_c0_control_or_space(decoded[end - 1]))
        --end;
    std::u32string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        if (!is_tab_or_newline(decoded[i]))
            out.push_back(decoded[i]);
    }
    return out;
}

// Good for one parse: run() moves the record out at the end. The base is borrowed and must stay
// alive until run() returns.
class StateMachine {
public:
    StateMachine(std::u32string input, const UrlRecord* base)
        : m_input(std::move(input))
        , m_base(base)
    {
    }

    // Steps until the cursor is at or past the end after a step. The test comes before the
    // increment, so eof is processed at least once, and a state that moved back from eof gives the
    // next state its turn at eof too.
    std::optional<UrlRecord> run()
    {
        // Signed, because the cursor can be -1 after a step and would compare as a huge number if
        // unsigned.
        const auto length = static_cast<std::ptrdiff_t>(m_input.size());
        for (;;) {
            if (!step())
                return std::nullopt;
            if (m_pointer >= length)
                break;
            ++m_pointer;
        }
        return std::move(m_url);
    }

private:
    // Positions outside the input read as eof, so states can look one code point ahead without a
    // bounds check.
    char32_t at(std::ptrdiff_t i) const
    {
        return i >= 0 && i < static_cast<std::ptrdiff_t>(m_input.size()) ? m_input[static_cast<std::size_t>(i)] : eof;
    }
    // The code points after the current one ("remaining").
    std::u32string_view remaining() const
    {
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        return next <= m_input.size() ? std::u32string_view(m_input).substr(next) : std::u32string_view();
    }
    // The current code point and everything after it.
    std::u32string_view from_pointer() const
    {
        const auto here = static_cast<std::size_t>(m_pointer < 0 ? 0 : m_pointer);
        return here <= m_input.size() ? std::u32string_view(m_input).substr(here) : std::u32string_view();
    }
    // Follows the scheme stored so far, so a state that takes its scheme from the base must assign
    // it before asking this or is_slash().
    bool special() const { return is_special_scheme(m_url.scheme); }
    // '/' always ends a part; '\' does too in special schemes.
    bool is_slash(char32_t c) const { return c == '/' || (c == '\\' && special()); }

    // Needs a non-null base. Path and query are left out because the callers treat them
    // differently.
    void copy_authority_from_base()
    {
        m_url.username = m_base->username;
        m_url.password = m_base->password;
        m_url.host = m_base->host;
        m_url.port = m_base->port;
    }

    std::optional<std::uint16_t> parse_port_buffer() const;

    bool step();

    std::u32string m_input;
    // Null when there is no base. The Relative and RelativeSlash states dereference it unchecked,
    // as they are entered only after a check in Scheme or NoScheme.
    const UrlRecord* m_base;
    UrlRecord m_url;
    State m_state = State::SchemeStart;
    // Index of the current code point. run() adds one after a step, so a state sets it one below
    // the position it wants read next.
    std::ptrdiff_t m_pointer = 0;
    // Shared by several states, so each must empty it before handing over, or its text would leak
    // into the next part.
    std::u32string m_buffer; // scheme, authority, host, port and file host
    std::string m_path_buffer; // the path segment being built, already percent-encoded
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    // Set by the first ':' in the credentials; from then on code points go to the password,
    // including further colons.
    bool m_password_token_seen = false;
};

// Returns false on failure. Each case is one state of the standard's state machine.
bool StateMachine::step()
{
    const char32_t c = at(m_pointer);
    switch (m_state) {
    case State::SchemeStart:
        if (is_ascii_alpha(c)) {
            m_buffer.push_back(ascii_lower(c));
            m_state = State::Scheme;
        } else {
            m_state = State::NoScheme;
            --m_pointer;
        }
        return true;

    case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
            m_buffer.push_back(ascii_lower(c));
        } else if (c == ':') {
            m_url.scheme.clear();
            // The narrowing loses nothing, since only ASCII letters, digits, '+', '-' and '.' get
            // into the buffer.
            for (const char32_t s : m_buffer)
                m_url.scheme.push_back(static_cast<char>(s));
            m_buffer.clear();
            if (m_url.scheme == "file") {
                // Tested before the special cases below, which would otherwise catch "file" too,
                // as it is a special scheme.
                m_state = State::File;
            } else if (special() && m_base && m_base->scheme == m_url.scheme) {
                // With a base of the same scheme, "http:x" is a relative reference; without one,
                // the next branch makes "x" the host.
                m_state = State::SpecialRelativeOrAuthority;
            } else if (special()) {
                m_state = State::SpecialAuthoritySlashes;
            } else if (at(m_pointer + 1) == '/') {
                m_state = State::PathOrAuthority;
                ++m_pointer;
            } else {
                m_url.opaque_path = true;
                m_state = State::OpaquePath;
            }
        } else {
            m_buffer.clear();
            m_state = State::NoScheme;
            // Rereads the input from the start, as run() raises this to 0. "a/b" gets here at '/',
            // having looked like a scheme until then.
            m_pointer = -1;
        }
        return true;

    case State::NoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts nothing but a
        // fragment: with "mailto:x", "#f" works and "y" fails.
        if (!m_base || (m_base->opaque_path && c != '#'))
            return false;
        if (m_base->opaque_path && c == '#') {
            m_url.scheme = m_base->scheme;
            m_url.opaque_path = true;
            m_url.opaque_path_text = m_base->opaque_path_text;
            m_url.query = m_base->query;
            m_url.fragment = "";
            m_state = State::Fragment;
        } else {
            m_state = m_base->scheme != "file" ? State::Relative : State::File;
            --m_pointer;
        }
        return true;

    case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(m_pointer + 1) == '/') {
            m_state = State::SpecialAuthorityIgnoreSlashes;
            ++m_pointer;
        } else {
            m_state = State::Relative;
            --m_pointer;
        }
        return true;

    case State::PathOrAuthority:
        if (c == '/') {
            m_state = State::Authority;
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::Relative:
        // Must come before is_slash(), which treats '\' as a slash only once the scheme is known
        // to be special.
        m_url.scheme = m_base->scheme;
        if (is_slash(c)) {
            m_state = State::RelativeSlash;
        } else {
            copy_authority_from_base();
            m_url.path = m_base->path;
            // Kept only when the reference is empty or starts with '#'; the other branches replace
            // or reset it.
            m_url.query = m_base->query;
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != eof) {
                m_url.query.reset();
                // Removes the base's last segment before adding the new ones: base path /a/b with
                // "c" gives /a/c.
                shorten_path(m_url);
                m_state = State::Path;
                --m_pointer;
            }
        }
        return true;

    case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
            m_state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = State::Authority;
        } else {
            // A single slash keeps the base's authority but not its path, which Relative did not
            // copy: "/c" against /a/b gives /c.
            copy_authority_from_base();
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::SpecialAuthoritySlashes:
        m_state = State::SpecialAuthorityIgnoreSlashes;
        // Steps over both slashes when present. Missing or extra slashes are tolerated too,
        // because the next state skips any number of them.
        if (c == '/' && at(m_pointer + 1) == '/')
            ++m_pointer;
        else
            --m_pointer;
        return true;

    case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
            m_state = State::Authority;
            --m_pointer;
        }
        return true;

    case State::Authority:
        if (c == '@') {
            if (m_at_sign_seen)
                m_buffer.insert(0, U"%40");
            m_at_sign_seen = true;
            for (const char32_t code_point : m_buffer) {
                if (code_point == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                percent_encode_append(m_password_token_seen ? m_url.password : m_url.username, code_point,
                                      PercentEncodeSet::Userinfo);
            }
            m_buffer.clear();
        } else if (c == eof || c == '?' || c == '#' || is_slash(c)) {
            if (m_at_sign_seen && m_buffer.empty())
                return false;
            // Goes back to the first code point after the last '@', or to the start of the
            // authority, so Host can read it again. With "h:8" buffered the cursor drops by 4, and
            // run() adds 1 to land on 'h'.
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = State::Host;
        } else {
            m_buffer.push_back(c);
        }
        return true;

    case State::Host:
        // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the last one
        // starts the port.
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty())
                return false;
            auto host = parse_host(m_buffer, special() ? HostKind::Special : HostKind::Opaque);
            if (!host)
                return false;
            m_url.host = std::move(*host);
            m_buffer.clear();
            m_state = State::Port;
        } else if (c == eof || c == '?' || c == '#' || is_slash(c)) {
            // Leaves the delimiter for PathStart to read.
            --m_pointer;
            if (special() && m_buffer.empty())
                return false;
            auto host = parse_host(m_buffer, special() ? HostKind::Special : HostKind::Opaque);
            if (!host)
                return false;
            m_url.host = std::move(*host);
            m_buffer.clear();
            m_state = State::PathStart;
        } else {
            if (c == '[')
                m_inside_brackets = true;
            if (c == ']')
                m_inside_brackets = false;
            m_buffer.push_back(c);
        }
        return true;

    case State::Port:
        if (is_ascii_digit(c)) {
            m_buffer.push_back(c);
        } else if (c == eof || c == '?' || c == '#' || is_slash(c)) {
            if (!m_buffer.empty()) {
                const auto port = parse_port_buffer();
                if (!port)
                    return false;
                m_url.port = port == default_port(m_url.scheme) ? std::nullopt : port;
                m_buffer.clear();
            }
            m_state = State::PathStart;
            --m_pointer;
        } else {
            return false;
        }
        return true;

    case State::File:
        m_url.scheme = "file";
        // Present but empty, which differs from having no host at all; a file base or the FileHost
        // state may replace it.
        m_url.host = "";
        if (c == '/' || c == '\\') {
            m_state = State::FileSlash;
        } else if (m_base && m_base->scheme == "file") {
            m_url.host = m_base->host;
            m_url.path = m_base->path;
            m_url.query = m_base->query;
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            } else if (c != eof) {
                m_url.query.reset();
                // A reference that brings its own drive letter replaces the base path entirely;
                // any other loses just the last segment.
                if (!starts_with_windows_drive_letter(from_pointer()))
                    shorten_path(m_url);
                else
                    m_url.path.clear();
                m_state = State::Path;
                --m_pointer;
            }
        } else {
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::FileSlash:
        if (c == '/' || c == '\\') {
            m_state = State::FileHost;
        } else {
            if (m_base && m_base->scheme == "file") {
                m_url.host = m_base->host;
                if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->path.empty()
                    && is_normalized_windows_drive_letter(m_base->path[0]))
                    m_url.path.push_back(m_base->path[0]);
            }
            m_state = State::Path;
            --m_pointer;
        }
        return true;

    case State::FileHost:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --m_pointer;
            if (is_windows_drive_letter(m_buffer)) {
                // The drive letter is not a host: it stays in the buffer to start the path.
                for (const char32_t d : m_buffer)
                    m_path_buffer.push_back(static_cast<char>(d));
                m_buffer.clear();
                m_state = State::Path;
            } else if (m_buffer.empty()) {
                m_url.host = "";
                m_state = State::PathStart;
            } else {
                auto host = parse_host(m_buffer, HostKind::Special);
                if (!host)
                    return false;
                // For file URLs "localhost" means the same as no host name, so both are stored as
                // an empty host.
                if (*host == "localhost")
                    host->clear();
                m_url.host = std::move(*host);
                m_buffer.clear();
                m_state = State::PathStart;
            }
        } else {
            m_buffer.push_back(c);
        }
        return true;

    case State::PathStart:
        if (special()) {
            m_state = State::Path;
            if (c != '/' && c != '\\')
                --m_pointer;
        } else if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c != eof) {
            m_state = State::Path;
            if (c != '/')
                --m_pointer;
        }
        return true;

    case State::Path:
        // One segment is complete. Its delimiter is consumed here, and eof ends the last segment
        // in the same way.
        if (c == eof || is_slash(c) || c == '?' || c == '#') {
            const bool slash = is_slash(c);
            if (is_double_dot_segment(m_path_buffer)) {
                shorten_path(m_url);
                // A dot segment at the end still leaves a trailing slash, expressed as an empty
                // segment: /a/b/.. becomes ["a", ""].
                if (!slash)
                    m_url.path.emplace_back();
            } else if (is_single_dot_segment(m_path_buffer) && !slash) {
                m_url.path.emplace_back();
            } else if (!is_single_dot_segment(m_path_buffer)) {
                // Only the first segment of a file path can be a drive. Storing "C|" as "C:" lets
                // shorten_path recognise it later.
                if (m_url.scheme == "file" && m_url.path.empty() && is_windows_drive_letter(m_path_buffer))
                    m_path_buffer[1] = ':';
                m_url.path.push_back(std::move(m_path_buffer));
            }
            // Gives the buffer a known empty state after the move above, and discards dot segments
            // that were not stored.
            m_path_buffer.clear();
            if (c == '?') {
                m_url.query = "";
                m_state = State::Query;
            } else if (c == '#') {
                m_url.fragment = "";
                m_state = State::Fragment;
            }
        } else {
            percent_encode_append(m_path_buffer, c, PercentEncodeSet::Path);
        }
        return true;

    case State::OpaquePath:
        if (c == '?') {
            m_url.query = "";
            m_state = State::Query;
        } else if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c == ' ') {
            // A space before a query or fragment is encoded so that removing those later cannot
            // leave a path that ends in a space.
            const char32_t next = at(m_pointer + 1);
            // In "a  ?q" only the second space becomes "%20". A space at the very end of the input
            // cannot get here, as preprocess() trimmed it.
            m_url.opaque_path_text += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != eof) {
            percent_encode_append(m_url.opaque_path_text, c, PercentEncodeSet::C0Control);
        }
        return true;

    case State::Query:
        // Only UTF-8 is supported, so each code point can be encoded as it arrives.
        if (c == '#') {
            m_url.fragment = "";
            m_state = State::Fragment;
        } else if (c != eof) {
            // The dereference relies on every transition into Query having set the query to an
            // empty string first; Fragment depends on the same rule.
            percent_encode_append(*m_url.query, c, special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
        }
        return true;

    case State::Fragment:
        if (c != eof)
            percent_encode_append(*m_url.fragment, c, PercentEncodeSet::Fragment);
        return true;
    }
    return false;
}

// Expects digits only, which the Port state ensures. Leading zeros are harmless: "0080" gives 80.
std::optional<std::uint16_t> StateMachine::parse_port_buffer() const
{
    std::uint32_t value = 0;
    for (const char32_t d : m_buffer) {
        value = value * 10 + static_cast<std::uint32_t>(d - '0');
        // Checked after each digit, so the value is at most 65535 before the next multiplication
        // and cannot overflow 32 bits however long the text is.
        if (value > 65535)
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace

std::optional<UrlRecord> parse_record(std::string_view input, const UrlRecord* base)
{
    return StateMachine(preprocess(input), base).run();
}

} // namespace framework::url_detail
