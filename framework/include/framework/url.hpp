#pragma once

#include "framework/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// A URL parsed by the WHATWG URL Standard's basic URL parser. Values are immutable apart from the
// few setters the shell needs; every accessor returns the standard's serialization of that part.
class Url {
public:
    // Parses `input` against an optional base. Failure gives an Error ("invalid URL"), never a
    // crash, whatever the bytes.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);
    static Result<Url> parse(std::string_view input, std::string_view base);

    // The full serialization ("href").
    const std::string& href() const { return m_href; }
    // Scheme without the trailing ':' ("https").
    std::string_view scheme() const;
    std::string_view username() const;
    std::string_view password() const;
    // Serialized host (domain after UTS #46 processing, IPv4 dotted, IPv6 in brackets), or none.
    std::optional<std::string_view> host() const;
    // The port when it is not the scheme's default, else none.
    std::optional<std::uint16_t> port() const;
    // The serialized path (for opaque paths the opaque text).
    std::string_view path() const;
    // Query without the leading '?', none when absent (an empty query "?" is present but empty).
    std::optional<std::string_view> query() const;
    // Fragment without '#', none when absent.
    std::optional<std::string_view> fragment() const;
    // The origin's serialization ("https://host:port", or "null" for opaque origins).
    std::string origin() const;
    bool is_special() const;

    // Replaces the query (text without '?', percent-encoded with the query set; none removes it).
    void set_query(std::optional<std::string_view> query);

    friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

private:
    Url() = default;
    std::string m_href;
    // Offsets into m_href, in the style of component tables of mature URL libraries.
    std::uint32_t m_scheme_end = 0; // position of ':'
    std::uint32_t m_username_end = 0;
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::optional<std::uint16_t> m_port;
    std::uint32_t m_path_start = 0;
    std::optional<std::uint32_t> m_query_start; // position of '?'
    std::optional<std::uint32_t> m_fragment_start; // position of '#'
    bool m_has_host = false;
    friend class UrlParser;
};

// Percent-encode sets of the URL Standard, for callers that build URL parts themselves.
enum class PercentEncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };
std::string percent_encode(std::string_view input, PercentEncodeSet set);

} // namespace framework
