#pragma once

// The URL Standard's host parser and host serializer.

#include <optional>
#include <string>
#include <string_view>

namespace framework::url_detail {

enum class HostKind { Special, Opaque };

// Parses the code points of a host and returns its serialization: a lower-case ASCII domain, a
// dotted IPv4 address, a bracketed compressed IPv6 address or, for non-special schemes, a
// percent-encoded opaque host. None means failure. `input` must not be empty for Special.
std::optional<std::string> parse_host(std::u32string_view input, HostKind kind);

} // namespace framework::url_detail
