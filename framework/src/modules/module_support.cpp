#include "modules/module_support.hpp"

#include "framework/app.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace framework::modules {

namespace {

std::string arg_error(const Invoke& call, std::string_view key, std::string_view reason)
{
    return "invalid args `" + std::string(key) + "` for command `" + call.command() + "`: " + std::string(reason);
}

// How a JSON value is named in argument errors, as the framework's argument helpers name it.
std::string describe(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float:
        return "floating point `" + to_compact_json(value) + "`";
    case Json::value_t::string:
        return "string " + to_compact_json(value);
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    case Json::value_t::discarded:
        break;
    }
    return "unknown value";
}

} // namespace

bool answer(Invoke& call, Result<Json> result)
{
    if (result)
        call.resolver().resolve(std::move(*result));
    else
        call.resolver().reject(std::move(result.error().message));
    return true;
}

std::string unavailable_text(std::string_view full_name)
{
    return std::string(full_name) + " is not available in this shell";
}

Result<Window> target_window(const Invoke& call)
{
    auto label = arg_opt_text(call, "label");
    if (!label)
        return std::unexpected(label.error());
    if (!*label)
        return call.window();
    auto window = call.app().get_window(**label);
    if (!window || !window->is_alive())
        return fail("window not found");
    return *window;
}

Result<std::vector<std::string>> arg_text_list(const Invoke& call, std::string_view key)
{
    const Json* args = call.args();
    if (!args) {
        return fail(arg_error(call, key,
                              "command " + call.command() + " expected a value for key " + std::string(key)
                                  + " but the IPC call used a bytes payload"));
    }
    const Json* value = nullptr;
    if (args->is_object()) {
        auto it = args->find(key);
        if (it != args->end())
            value = &*it;
    } else if (!args->is_null()) {
        return fail(arg_error(call, key, "invalid type: " + describe(*args) + ", expected a map"));
    }
    if (!value)
        return fail(arg_error(call, key, "missing required key " + std::string(key)));
    if (!value->is_array())
        return fail(arg_error(call, key, "invalid type: " + describe(*value) + ", expected a sequence"));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& item : *value) {
        if (!item.is_string())
            return fail(arg_error(call, key, "invalid type: " + describe(item) + ", expected a string"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

Result<double> arg_f64(const Invoke& call, std::string_view key)
{
    auto value = arg_opt_f64(call, key);
    if (!value)
        return std::unexpected(value.error());
    if (!*value)
        return fail(arg_error(call, key, "missing required key " + std::string(key)));
    return **value;
}

Json size_json(long long width, long long height)
{
    Json out = Json::object();
    out["width"] = width;
    out["height"] = height;
    return out;
}

Json position_json(long long x, long long y)
{
    Json out = Json::object();
    out["x"] = x;
    out["y"] = y;
    return out;
}

} // namespace framework::modules
