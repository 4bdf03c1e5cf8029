// The call object handed to command handlers: its resolver and the argument readers.
#include "framework/invoke.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace framework {

namespace {
// Carries a command's arguments in and its single answer out. An Invoke holds the body, the origin
// address and a Resolver; handlers read arguments through the arg_ functions, which go through
// member or optional_member and turn a bad argument into an Error whose text names key and
// command. The readers send nothing themselves: the answer leaves only through the Resolver, whose
// sink pointer doubles as the "not yet answered" flag. A Resolver that is destroyed or overwritten
// while still holding its sink answers with the text below.
constexpr std::string_view dropped_text = "command dropped without an answer";
} // namespace

Resolver::Resolver(std::shared_ptr<detail::ReplySink> sink)
    : m_sink(std::move(sink))
{
}

// Overwriting a pending resolver answers its old call as dropped before taking over the new sink.
// Without the self-assignment check, assigning a resolver to itself would send that failure for a
// call that is still open.
Resolver& Resolver::operator=(Resolver&& other) noexcept
{
    if (this != &other) {
        if (m_sink)
            std::exchange(m_sink, nullptr)->send(false, Json(std::string(dropped_text)));
        m_sink = std::move(other.m_sink);
    }
    return *this;
}

Resolver::~Resolver()
{
    if (m_sink)
        m_sink->send(false, Json(std::string(dropped_text)));
}

void Resolver::resolve(Json value)
{
    // The sink is taken out of the member before sending, so a later resolve, reject or
    // destruction finds null and does nothing: the first answer wins.
    if (auto sink = std::exchange(m_sink, nullptr))
        sink->send(true, std::move(value));
}

void Resolver::reject(std::string message)
{
    if (auto sink = std::exchange(m_sink, nullptr))
        sink->send(false, Json(std::move(message)));
}

void Resolver::reject_json(Json value)
{
    if (auto sink = std::exchange(m_sink, nullptr))
        sink->send(false, std::move(value));
}

Invoke::Invoke(std::string command, std::variant<Json, BytePayload> body, std::string origin_url, std::shared_ptr<Caller> caller,
               Resolver resolver)
    : m_command(std::move(command))
    , m_body(std::move(body))
    , m_origin_url(std::move(origin_url))
    , m_caller(std::move(caller))
    , m_resolver(std::move(resolver))
{
    // Parses the member, because the parameter was already moved from. An address that does not
    // parse fails nothing here; m_origin is just not assigned, while the raw text stays in
    // m_origin_url.
    if (auto parsed = Url::parse(m_origin_url))
        m_origin = std::make_shared<const Url>(std::move(*parsed));
}

// Takes an origin the caller has already parsed, sparing a parse per call. Nothing checks that
// `origin` and `origin_url` agree; the caller must pass a matching pair.
Invoke::Invoke(std::string command, std::variant<Json, BytePayload> body, std::string origin_url,
               std::shared_ptr<const Url> origin, std::shared_ptr<Caller> caller, Resolver resolver)
    : m_command(std::move(command))
    , m_body(std::move(body))
    , m_origin_url(std::move(origin_url))
    , m_origin(std::move(origin))
    , m_caller(std::move(caller))
    , m_resolver(std::move(resolver))
{
}

namespace {

// Reader messages follow the convention of JSON deserializers: "invalid type: <what was given>,
// expected <what was wanted>" when the JSON kind is wrong, "invalid value: ..." when the kind is
// right but the value is outside the wanted domain.

std::string format_double(double value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // The 'n' covers "nan" and "inf", which must not get a suffix. So 3.0, printed as "3", becomes
    // "3.0", while 1e+30 is left as it is.
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0"; // an integral double still reads as a floating-point value
    return text;
}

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
        return "floating point `" + format_double(value.get<double>()) + "`";
    case Json::value_t::string:
        // Serializing as JSON adds the quotes and escapes line breaks and quotes within the text,
        // so the message shows where the value starts and ends.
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

std::unexpected<Error> arg_error(const Invoke& call, std::string_view key, std::string_view reader_message)
{
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(call.command()).append("`: ").append(reader_message);
    return std::unexpected<Error>(Error(std::move(text)));
}

std::unexpected<Error> type_error(const Invoke& call, std::string_view key, const Json& given,
                                  std::string_view expected)
{
    return arg_error(call, key, "invalid type: " + describe(given) + ", expected " + std::string(expected));
}

std::unexpected<Error> value_error(const Invoke& call, std::string_view key, const Json& given,
                                   std::string_view expected)
{
    return arg_error(call, key, "invalid value: " + describe(given) + ", expected " + std::string(expected));
}

// The member `key` of the call's arguments: nullptr when absent (or the arguments are null), an
// error for a byte payload or arguments that are not an object.
Result<const Json*> member(const Invoke& call, std::string_view key)
{
    const Json* args = call.args();
    if (args == nullptr) {
        std::string text = "command ";
        text.append(call.command()).append(" expected a value for key ").append(key).append(
            " but the IPC call used a bytes payload");
        return arg_error(call, key, text);
    }
    if (args->is_null())
        return nullptr;
    if (!args->is_object())
        return type_error(call, key, *args, "a map");
    auto it = args->find(key);
    return it == args->end() ? nullptr : &*it;
}

// The member `key`, with absence and JSON null both given as nullptr.
Result<const Json*> optional_member(const Invoke& call, std::string_view key)
{
    auto value = member(call, key);
    // An Error falls through to the last return unchanged, so callers still have to test for it
    // before dereferencing.
    if (value && *value != nullptr && (*value)->is_null())
        return nullptr;
    return value;
}

} // namespace

Result<std::string_view> arg_text_view(const Invoke& call, std::string_view key)
{
    auto value = member(call, key);
    if (!value)
        return std::unexpected(value.error());
    // Uses member, not optional_member, so an explicit null is not "missing": it reaches the
    // string check and reads "invalid type: null, expected a string".
    if (*value == nullptr)
        return arg_error(call, key, "missing required key " + std::string(key));
    if (!(*value)->is_string())
        return type_error(call, key, **value, "a string");
    // get_ref yields the string stored in the JSON; a view of the copy that get returns would
    // dangle. The view must not outlive the call's arguments.
    return std::string_view((*value)->get_ref<const std::string&>());
}

Result<std::string> arg_text(const Invoke& call, std::string_view key)
{
    auto text = arg_text_view(call, key);
    if (!text)
        return std::unexpected(text.error());
    return std::string(*text);
}

Result<std::optional<std::string>> arg_opt_text(const Invoke& call, std::string_view key)
{
    auto value = optional_member(call, key);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::optional<std::string>();
    if (!(*value)->is_string())
        return type_error(call, key, **value, "a string");
    return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::optional<double>> arg_opt_f64(const Invoke& call, std::string_view key)
{
    auto value = optional_member(call, key);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::optional<double>();
    // Integers are accepted too: 3 reads as 3.0. Beyond 2^53 an integer may be rounded to the
    // nearest double.
    if (!(*value)->is_number())
        return type_error(call, key, **value, "f64");
    return std::optional<double>((*value)->get<double>());
}

Result<std::optional<float>> arg_opt_f32(const Invoke& call, std::string_view key)
{
    auto value = optional_member(call, key);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return std::optional<float>();
    if (!(*value)->is_number())
        return type_error(call, key, **value, "f32");
    double wide = (*value)->get<double>();
    // A double beyond float's range would become infinity, which no caller asked for.
    if (!std::isfinite(wide) || std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max()))
        return value_error(call, key, **value, "f32");
    return std::optional<float>(static_cast<float>(wide));
}

Result<std::optional<std::uint64_t>> arg_opt_u64(const Invoke& call, std::string_view key)
{
    auto value = optional_member(call, key);
    if (!value)
        return std::unexpected(value.error());
    const Json* v = *value;
    if (v == nullptr)
        return std::optional<std::uint64_t>();
    // Must come before the is_number_integer test, which is also true for unsigned numbers: a
    // value above the int64 maximum read as signed would turn negative and be refused.
    if (v->is_number_unsigned())
        return std::optional<std::uint64_t>(v->get<std::uint64_t>());
    if (v->is_number_integer()) {
        auto signed_value = v->get<std::int64_t>();
        // -1 has the right kind but lies outside the domain, hence "invalid value: integer `-1`,
        // expected u64". A float such as 3.0 skips both branches and gets "invalid type", even
        // though it is integral.
        if (signed_value < 0)
            return value_error(call, key, *v, "u64");
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(signed_value));
    }
    return type_error(call, key, *v, "u64");
}

Result<double> arg_f64(const Invoke& call, std::string_view key)
{
    auto value = arg_opt_f64(call, key);
    if (!value)
        return std::unexpected(value.error());
    // Built on the optional reader, so an explicit null is reported as a missing key here, unlike
    // in arg_text.
    if (!*value)
        return arg_error(call, key, "missing required key " + std::string(key));
    return **value;
}

Result<std::vector<std::string>> arg_text_list(const Invoke& call, std::string_view key)
{
    auto value = member(call, key);
    if (!value)
        return std::unexpected(value.error());
    if (*value == nullptr)
        return arg_error(call, key, "missing required key " + std::string(key));
    const Json& list = **value;
    if (!list.is_array())
        return type_error(call, key, list, "a sequence");
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const Json& item : list) {
        // One non-string item fails the whole list, and the message describes that item, not the
        // list: ["a", 5] gives "invalid type: integer `5`, expected a string". An empty array is
        // valid and gives an empty vector.
        if (!item.is_string())
            return type_error(call, key, item, "a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace framework
