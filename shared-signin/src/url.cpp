/*
 * Builds the handoff address and reduces a typed address to the path to start on. Both values in
 * handoff_url are percent-encoded, so an & or # inside them cannot end the parameter early: "/a?b"
 * is sent as %2Fa%3Fb.
 */
#include "signin/url.hpp"

#include "signin/net.hpp"
#include "signin/text.hpp"

namespace signin {

std::string handoff_url(std::string_view ticket, std::string_view next_path)
{
    std::string url(PLATFORM_BASE);
    url += "/api/sso/session?ticket=";
    url += percent_encode_unreserved(ticket);
    url += "&next=";
    url += percent_encode_unreserved(next_path);
    return url;
}

std::string percent_encode_unreserved(std::string_view text)
{
    constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so that the shift below gives an index from 0 to 15 even for bytes above 0x7F;
        // C3 becomes %C3.
        const auto byte = static_cast<unsigned char>(ch);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

std::string start_path(std::string_view address)
{
    std::string_view text = trim_unicode_whitespace(address);
    if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos)
        text.remove_prefix(scheme_end + 3);
    const auto cut = text.find_first_of("/?#");
    if (cut == std::string_view::npos)
        return "/";
    const std::string_view rest = text.substr(cut);
    // An address may go from host straight to query: "host?q=1" gives "/?q=1".
    std::string path = rest.front() == '/' ? std::string(rest) : "/" + std::string(rest);
    std::size_t drop = 0;
    // Leaves a single leading slash, because a reference starting with "//" would be read as
    // naming a host. For "///a" drop reaches 2 and the result is "/a".
    while (path.size() - drop > 1 && path.compare(drop, 2, "//") == 0)
        ++drop;
    path.erase(0, drop);
    if (path.empty())
        path = "/";
    return path;
}

} // namespace signin
