// The context helpers that belong to the page side: the global API script and the version.
#include "framework/context.hpp"
#include "framework/json.hpp"

#include <glib.h>

#include <string>

namespace framework::js {
extern const unsigned char global_api[];
extern const std::size_t global_api_size;
} // namespace framework::js

namespace framework {

std::string global_api_script(std::string_view global_name)
{
    std::string script(reinterpret_cast<const char*>(js::global_api), js::global_api_size);
    constexpr std::string_view placeholder = "\"__FRAMEWORK_GLOBAL_NAME__\"";
    auto at = script.find(placeholder);
    // The placeholder is part of the embedded file; its absence is a build fault.
    g_assert(at != std::string::npos);
    script.replace(at, placeholder.size(), to_compact_json(Json(std::string(global_name))));
    return script;
}

std::string_view framework_version()
{
    return "1.0.0";
}

} // namespace framework
