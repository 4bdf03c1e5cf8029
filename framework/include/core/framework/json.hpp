#pragma once

#include "framework/result.hpp"

#include <nlohmann/json.hpp>

#include <string_view>

namespace framework {

// JSON values keep their member order, so payloads serialize in the order they were built.
using Json = nlohmann::ordered_json;

// Parses one JSON text. The only place nlohmann's exceptions are caught: a parse failure becomes
// an Error with the reader's message. Any thread.
Result<Json> parse_json(std::string_view text);

// Compact serialization (no white space). Invalid UTF-8 in strings is replaced, never thrown.
std::string to_compact_json(const Json& value);

} // namespace framework
