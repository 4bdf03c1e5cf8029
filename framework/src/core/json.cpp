// The JSON edge: nlohmann's exceptions stop here and become Results.
#include "framework/json.hpp"

#include <string>

namespace framework {

Result<Json> parse_json(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the tag helps
        // nobody reading an error text, the position and the reason do.
        std::string_view message = e.what();
        if (message.starts_with('[')) {
            if (auto close = message.find("] "); close != std::string_view::npos)
                message.remove_prefix(close + 2);
        }
        return fail(std::string(message));
    }
}

std::string to_compact_json(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace framework
