#pragma once

#include "framework/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// A URL parsed by the WHATWG URL Standard's basic URL parser. Values are immutable apart from the
// few setters the shell needs; every accessor returns the standard's serialization of that part.
// A Url is a plain value: copies are independent, and const methods may be called from any thread.
class Url {
public:
    // Parses `input` against an optional base. Failure gives an Error ("invalid URL"), never a
    // crash, whatever the bytes: invalid UTF-8 is read as U+FFFD, as the standard's decoder does.
    // Any thread; `base` is only read during the call.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);
    // Parses `base` first; a base that does not parse fails the whole call ("invalid URL").
    static Result<Url> parse(std::string_view input, std::string_view base);

    // The full serialization ("href").
    const std::string& href() const { return m_href; }
    // Scheme without the trailing ':' ("https").
    std::string_view scheme() const;
    // Percent-encoded user name and password; empty when absent.
    std::string_view username() const;
    std::string_view password() const;
    // Serialized host (domain after UTS #46 processing, IPv4 dotted, IPv6 in brackets), or none.
    // A present but empty host ("file:///x") is an empty view, not none.
    std::optional<std::string_view> host() const;
    // The port when it is not the scheme's default, else none.
    std::optional<std::uint16_t> port() const { return m_port; }
    // The serialized path (for opaque paths the opaque text).
    std::string_view path() const;
    // Query without the leading '?', none when absent (an empty query "?" is present but empty).
    std::optional<std::string_view> query() const;
    // Fragment without '#', none when absent.
    std::optional<std::string_view> fragment() const;
    // The origin's serialization ("https://host:port", or "null" for opaque origins). A blob: URL
    // has the origin of the http(s) URL in its path, else "null".
    std::string origin() const;
    // Whether the scheme is one of the special schemes (ftp, file, http, https, ws, wss).
    bool is_special() const;
    // Whether the path is opaque ("mailto:x", "data:..."), that is the URL cannot be a base
    // for relative references other than a fragment.
    bool has_opaque_path() const { return m_opaque_path; }

    // Replaces the query (text without '?', percent-encoded with the query set, or the special-
    // query set for special schemes; tabs and newlines are dropped; none removes it).
    void set_query(std::optional<std::string_view> query);

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    Url() = default;
    std::string m_href;
    // Offsets into m_href, in the style of component tables of mature URL libraries. The layout is
    //   scheme ":" ["//" [username [":" password] "@"] host [":" port]] ["/."] path
    //   ["?" query] ["#" fragment]
    // Without a host, the user name and host offsets all sit just after the ':'.
    std::uint32_t m_scheme_end = 0; // position of ':'
    std::uint32_t m_username_end = 0;
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::optional<std::uint16_t> m_port;
    std::uint32_t m_path_start = 0;
    std::optional<std::uint32_t> m_query_start; // position of '?'
    std::optional<std::uint32_t> m_fragment_start; // position of '#'
    bool m_has_host = false;
    bool m_opaque_path = false;
    friend class UrlParser;
};

// Percent-encode sets of the URL Standard, for callers that build URL parts themselves.
enum class PercentEncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };

// Percent-encodes the UTF-8 text `input` with `set`: every byte of a code point in the set (and
// every byte of a non-ASCII code point) becomes "%XX" in upper-case hexadecimal. Invalid UTF-8 is
// first replaced by U+FFFD (so it encodes as "%EF%BF%BD"), so the result is always valid ASCII.
// A space in the FormUrlencoded set becomes "%20", not '+': this is the set, not the form
// serializer. Pure function, any thread.
std::string percent_encode(std::string_view input, PercentEncodeSet set);

} // namespace framework
