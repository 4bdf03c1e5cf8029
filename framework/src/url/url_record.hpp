#pragma once

// The URL Standard's URL record: the parser's working form of a URL, serialized into `Url`.

#include "framework/url.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::url_detail {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    std::optional<std::string> host; // serialized
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque_path_text; // when opaque_path
    std::vector<std::string> path; // segments, when not opaque_path
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// The default port of a special scheme, none for file and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// The basic URL parser without a state override. None means failure.
std::optional<UrlRecord> parse_record(std::string_view input, const UrlRecord* base);

} // namespace framework::url_detail
