/*
 * Keeps a URL as one serialized string plus offsets into it, and rebuilds both from a parsed
 * record. Parsing turns the input, and the base if given, into a record, which is then written out
 * while the offsets are noted. The accessors slice that string without copying, so their views
 * last only as long as the string stays unchanged. Changing the query runs the reverse path: back
 * to a record, edit, serialize again, so the offsets always match the text.
 */
#include "framework/url.hpp"

#include "encoding.hpp"
#include "url_record.hpp"

#include <limits>

namespace framework {

using url_detail::UrlRecord;

// Converts between the parser's record and the compact serialized form. A friend of Url.
class UrlParser {
public:
    static std::optional<Url> serialize(const UrlRecord& record);
    static UrlRecord to_record(const Url& url);
};

std::optional<Url> UrlParser::serialize(const UrlRecord& record)
{
    Url url;
    std::string& out = url.m_href;
    out = record.scheme;
    const std::size_t scheme_end = out.size();
    out.push_back(':');
    // Without a host these three offsets stay just past the scheme's ':', and the has-host flag
    // tells the accessors to ignore them.
    std::size_t username_end = out.size();
    std::size_t host_start = out.size();
    std::size_t host_end = out.size();
    if (record.host) {
        out += "//";
        out += record.username;
        username_end = out.size();
        // The '@' is written when either credential is present, so an empty user name with a
        // password gives "//:p@h". An empty password writes no ':'.
        if (!record.username.empty() || !record.password.empty()) {
            if (!record.password.empty()) {
                out.push_back(':');
                out += record.password;
            }
            out.push_back('@');
        }
        host_start = out.size();
        out += *record.host;
        host_end = out.size();
        if (record.port) {
            out.push_back(':');
            out += std::to_string(*record.port);
        }
    } else if (!record.opaque_path && record.path.size() > 1 && record.path[0].empty()) {
        // Without this a path starting with "//" would read back as an authority.
        out += "/.";
    }
    // Taken after any "/." so that the marker is not part of the path. Scheme "a" with segments ""
    // and "b" gives "a:/.//b" with path start 4, and the path reads back as "//b".
    const std::size_t path_start = out.size();
    if (record.opaque_path) {
        out += record.opaque_path_text;
    } else {
        for (const std::string& segment : record.path) {
            out.push_back('/');
            out += segment;
        }
    }
    std::optional<std::size_t> query_start;
    if (record.query) {
        // Points at the '?' itself. An empty but present query still writes the '?', which keeps
        // it distinct from no query.
        query_start = out.size();
        out.push_back('?');
        out += *record.query;
    }
    std::optional<std::size_t> fragment_start;
    if (record.fragment) {
        fragment_start = out.size();
        out.push_back('#');
        out += *record.fragment;
    }
    // Offsets are 32-bit; a URL of 4 GiB is not one anybody can use.
    if (out.size() >= std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    // The narrowing is lossless because the size check above bounds each offset.
    const auto offset = [](std::size_t value) { return static_cast<std::uint32_t>(value); };
    url.m_scheme_end = offset(scheme_end);
    url.m_username_end = offset(username_end);
    url.m_host_start = offset(host_start);
    url.m_host_end = offset(host_end);
    url.m_port = record.port;
    url.m_path_start = offset(path_start);
    if (query_start)
        url.m_query_start = offset(*query_start);
    if (fragment_start)
        url.m_fragment_start = offset(*fragment_start);
    url.m_has_host = record.host.has_value();
    url.m_opaque_path = record.opaque_path;
    return url;
}

UrlRecord UrlParser::to_record(const Url& url)
{
    UrlRecord record;
    record.scheme = url.scheme();
    record.username = url.username();
    record.password = url.password();
    if (const auto host = url.host())
        record.host = std::string(*host);
    record.port = url.m_port;
    record.opaque_path = url.m_opaque_path;
    // An empty path leaves the segment list empty, while "/" gives one empty segment and "/a/"
    // gives "a" and "". Serializing again restores the same text in each case.
    const std::string_view path = url.path();
    if (url.m_opaque_path) {
        record.opaque_path_text = path;
    } else if (!path.empty()) {
        // A serialized path is "/" before each segment, and segments never hold a '/'.
        std::size_t start = 1;
        for (;;) {
            const std::size_t slash = path.find('/', start);
            if (slash == std::string_view::npos) {
                record.path.emplace_back(path.substr(start));
                break;
            }
            record.path.emplace_back(path.substr(start, slash - start));
            start = slash + 1;
        }
    }
    if (const auto query = url.query())
        record.query = std::string(*query);
    if (const auto fragment = url.fragment())
        record.fragment = std::string(*fragment);
    return record;
}

Result<Url> Url::parse(std::string_view input, const Url* base)
{
    std::optional<UrlRecord> base_record;
    if (base)
        base_record = UrlParser::to_record(*base);
    // The base record is a local that outlives this call, and a null pointer stands for no base.
    const auto record = url_detail::parse_record(input, base_record ? &*base_record : nullptr);
    if (!record)
        return fail("invalid URL");
    auto url = UrlParser::serialize(*record);
    if (!url)
        return fail("invalid URL");
    return std::move(*url);
}

Result<Url> Url::parse(std::string_view input, std::string_view base)
{
    // The base is parsed even when the input could stand alone, so a bad base fails the whole
    // call.
    const auto parsed_base = parse(base);
    if (!parsed_base)
        return std::unexpected(parsed_base.error());
    return parse(input, &*parsed_base);
}

std::string_view Url::scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }

std::string_view Url::username() const
{
    if (!m_has_host)
        return {};
    // Skips the "://" after the scheme.
    const std::size_t start = m_scheme_end + 3;
    return std::string_view(m_href).substr(start, m_username_end - start);
}

// With no credentials the user name end equals the host start, and with only a user name just the
// '@' lies between them. Both cases stop at the offset comparison, before any character is
// examined.
std::string_view Url::password() const
{
    // A password is there when a ':' follows the user name inside the credentials.
    if (!m_has_host || m_username_end + 1 >= m_host_start || m_href[m_username_end] != ':')
        return {};
    const std::size_t start = m_username_end + 1;
    // The extra 1 leaves out the '@' just before the host.
    return std::string_view(m_href).substr(start, m_host_start - 1 - start);
}

std::optional<std::string_view> Url::host() const
{
    if (!m_has_host)
        return std::nullopt;
    return std::string_view(m_href).substr(m_host_start, m_host_end - m_host_start);
}

std::string_view Url::path() const
{
    // The query is tested first because it precedes the fragment. A '?' inside the fragment has no
    // effect, as the stored offsets decide.
    std::size_t end = m_href.size();
    if (m_query_start)
        end = *m_query_start;
    else if (m_fragment_start)
        end = *m_fragment_start;
    return std::string_view(m_href).substr(m_path_start, end - m_path_start);
}

std::optional<std::string_view> Url::query() const
{
    if (!m_query_start)
        return std::nullopt;
    const std::size_t end = m_fragment_start ? *m_fragment_start : m_href.size();
    // Skips the '?' and stops before the '#', so "?" alone gives an empty view rather than none.
    return std::string_view(m_href).substr(*m_query_start + 1, end - *m_query_start - 1);
}

std::optional<std::string_view> Url::fragment() const
{
    if (!m_fragment_start)
        return std::nullopt;
    return std::string_view(m_href).substr(*m_fragment_start + 1);
}

bool Url::is_special() const { return url_detail::is_special_scheme(scheme()); }

std::string Url::origin() const
{
    const std::string_view s = scheme();
    if (s == "blob") {
        // The origin of a blob: URL is that of the URL in its path, for http(s) only.
        const auto inner = parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https"))
            return inner->origin();
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        std::string out(s);
        out += "://";
        out += host().value_or("");
        if (m_port) {
            out.push_back(':');
            out += std::to_string(*m_port);
        }
        return out;
    }
    // Other schemes, file among them, have an opaque origin, written as the literal text "null".
    return "null";
}

void Url::set_query(std::optional<std::string_view> query)
{
    // The fragment moves when the query changes length, so the whole URL is rebuilt instead of
    // patched in place.
    UrlRecord record = UrlParser::to_record(*this);
    if (query) {
        const auto set = is_special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query;
        std::string encoded;
        // A '#' becomes "%23" and so cannot start a fragment, while '%' is kept as it is. A
        // leading '?' is not stripped: "?a" is stored as the query "?a".
        for (const char32_t c : url_detail::utf8_decode(*query)) {
            // Tabs and line breaks are dropped, not encoded.
            if (c != 0x09 && c != 0x0A && c != 0x0D)
                url_detail::percent_encode_append(encoded, c, set);
        }
        // The argument has been fully copied by now, so it may be a view into this same URL.
        record.query = std::move(encoded);
    } else {
        record.query.reset();
    }
    // Serialization only fails past 4 GiB; keep the old value rather than lose it then.
    if (auto url = UrlParser::serialize(record))
        *this = std::move(*url);
}

} // namespace framework
