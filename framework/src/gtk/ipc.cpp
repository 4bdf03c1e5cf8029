// Page-to-native IPC over a reply-capable script-message handler in a private script world: the
// transport of calls and their answers, and the access check; the commands are the program's and
// the registered modules'.
//
// Page script (main world) cannot reach the handler: it lives in the world of the relay
// (js/relay.js), which WebKit injects into the top frame only. The main-world API dispatches a
// DOM event, the relay stamps it with the address its own world sees (the document's real
// address) and posts it here. So a call is attributed by WebKit, never by what the page says, and
// a cross-origin sub-frame, which has neither the relay nor the handler, can call nothing.
#include "ipc.hpp"

#include "framework/access.hpp"
#include "framework/invoke.hpp"
#include "framework/main_loop.hpp"
#include "framework/url.hpp"
#include "local_content.hpp"
#include "webkit_unique.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <glib.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace framework::js {
extern const unsigned char relay[];
extern const std::size_t relay_size;
} // namespace framework::js

namespace framework::detail {

namespace {

// An answer travels as one string: "1" or "0" for success or failure, then the value's compact
// JSON; the relay hands it to the main world unparsed. A value with large strings (the value itself,
// or members of an object) travels as an array instead: the text, in which "P" after the flag
// announces the JSON of [keys, value] with null in the strings' places, then the strings, which
// the relay hands over as parts of their own and the page puts back, unparsed.
struct ReplyText {
    std::string text;
    std::vector<std::string> parts;
};

// As in the page's API: strings from this length on travel as parts.
constexpr std::size_t kLargeString = 65536;

// Whether `value` travels as a part: a large string of well-formed UTF-8 without NUL bytes, which
// the engine takes as it is. Other bytes stay in the JSON, which writes them as U+FFFD (or escapes
// them), as for any answer; the engine would make such a part an empty string.
bool travels_as_part(const Json& value)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return text.size() >= kLargeString
        && g_utf8_validate_len(text.data(), text.size(), nullptr);
}

ReplyText reply_text(bool ok, Json value)
{
    ReplyText out;
    out.text.assign(1, ok ? '1' : '0');
    if (travels_as_part(value)) {
        out.parts.push_back(std::move(value.get_ref<std::string&>()));
        out.text += "P[[null],null]";
        return out;
    }
    if (value.is_object()) {
        Json keys = Json::array();
        for (auto& [key, member] : value.items()) {
            if (travels_as_part(member)) {
                keys.push_back(key);
                out.parts.push_back(std::move(member.get_ref<std::string&>()));
                member = nullptr;
            }
        }
        if (!out.parts.empty()) {
            out.text += 'P';
            out.text += to_compact_json(Json::array({ std::move(keys), std::move(value) }));
            return out;
        }
    }
    if (value.is_null())
        out.text += "null"; // the answer of most commands, without a serializer
    else
        out.text += to_compact_json(value);
    return out;
}

// A string of the page's context, of a part's known length.
cwrap::GRef<JSCValue> js_string(JSCContext* context, const std::string& text)
{
    cwrap::GUnique<GBytes> bytes(g_bytes_new_static(text.data(), text.size()));
    return cwrap::GRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(context, bytes.get()));
}

// The same for an answer's text, which holds no NUL byte (compact JSON writes it escaped).
cwrap::GRef<JSCValue> js_text(JSCContext* context, const std::string& text)
{
    return cwrap::GRef<JSCValue>::adopt(jsc_value_new_string(context, text.c_str()));
}

// A reply that WebKit waits for. Owned by one ScriptReplySink; released on the main thread.
struct PendingReply {
    cwrap::GUnique<WebKitScriptMessageReply> reply;
    cwrap::GRef<JSCContext> js_context;
    std::weak_ptr<WindowCore> window;

    // Main thread. `answer` is the answer as reply_text frames it.
    void deliver(const ReplyText& answer)
    {
        FRAMEWORK_ASSERT_MAIN_THREAD();
        auto w = window.lock();
        if (!w || !w->alive.load())
            return; // the page is gone; nobody waits for the answer
        cwrap::GRef<JSCValue> value;
        if (answer.parts.empty()) {
            value = js_text(js_context.get(), answer.text);
        } else {
            value = cwrap::GRef<JSCValue>::adopt(jsc_value_new_array(js_context.get(), G_TYPE_NONE));
            jsc_value_object_set_property_at_index(value.get(), 0, js_text(js_context.get(), answer.text).get());
            for (std::size_t i = 0; i < answer.parts.size(); ++i)
                jsc_value_object_set_property_at_index(value.get(), static_cast<guint>(i + 1),
                                                       js_string(js_context.get(), answer.parts[i]).get());
        }
        webkit_script_message_reply_return_value(reply.get(), value.get());
    }
};

// When the loop is gone the process is ending: the reply's reference is left to it rather than
// dropped on a thread that must not touch WebKit.
void leave_to_process_end(PendingReply& pending)
{
    (void)pending.reply.release();
}

// Releases a pending reply on the main thread, where WebKit's objects live. When the loop is gone
// the process is ending and the reply is left to it.
void release_on_main(PendingReply pending)
{
    if (!pending.reply)
        return;
    if (is_main_thread())
        return; // destroyed here
    auto holder = std::make_shared<PendingReply>(std::move(pending));
    if (!post_to_main([holder]() mutable { holder.reset(); }))
        leave_to_process_end(*holder);
}

class ScriptReplySink final : public ReplySink {
public:
    explicit ScriptReplySink(PendingReply pending)
        : m_pending(std::move(pending))
    {
    }
    ~ScriptReplySink() override { release_on_main(std::move(m_pending)); }

    void send(bool ok, Json value) override
    {
        if (!m_pending.reply)
            return;
        ReplyText text = reply_text(ok, std::move(value));
        if (is_main_thread()) {
            m_pending.deliver(text);
            m_pending = PendingReply();
            return;
        }
        auto holder = std::make_shared<PendingReply>(std::move(m_pending));
        m_pending = PendingReply();
        if (!post_to_main([holder, text = std::move(text)]() { holder->deliver(text); }))
            leave_to_process_end(*holder);
    }

private:
    PendingReply m_pending;
};

void answer_now(PendingReply& pending, bool ok, Json value)
{
    pending.deliver(reply_text(ok, std::move(value)));
}

std::string not_found(std::string_view command)
{
    std::string text = "Command ";
    text += command;
    text += " not found";
    return text;
}

// The relay's message: "<address>\n<command length>:<command><body>", where the body is the
// arguments' JSON text, "B" followed by the base64 of a byte payload, or "P" followed by the JSON
// of [keys, object] for an object whose large strings came beside the text.
struct RawCall {
    std::string_view address;
    std::string_view command;
    std::string_view body;
};

std::optional<RawCall> split_message(std::string_view text)
{
    auto newline = text.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    RawCall call;
    call.address = text.substr(0, newline);
    auto rest = text.substr(newline + 1);
    auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::size_t length = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + colon, length);
    if (ec != std::errc() || end != rest.data() + colon || length > rest.size() - colon - 1)
        return std::nullopt;
    call.command = rest.substr(colon + 1, length);
    call.body = rest.substr(colon + 1 + length);
    return call;
}

// A call's large strings, which the relay sends beside the call's text. They
// are read only once the call passed the access check.
struct CallParts {
    JSCValue* message = nullptr; // the array [text, part...]; borrowed
    std::size_t count = 0;
};

// A body "P<JSON of [keys, object]>": the object with each key's null member replaced by the
// call's part of the same place.
Result<Json> fill_parts(std::string_view text, const CallParts& parts)
{
    auto carried = parse_json(text);
    if (!carried)
        return fail("invalid IPC payload: " + carried.error().message);
    if (!carried->is_array() || carried->size() != 2 || !(*carried)[0].is_array() || !(*carried)[1].is_object()
        || (*carried)[0].size() != parts.count)
        return fail("invalid IPC message");
    Json args = std::move((*carried)[1]);
    const Json& keys = (*carried)[0];
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (!keys[i].is_string())
            return fail("invalid IPC message");
        auto member = args.find(keys[i].get_ref<const std::string&>());
        if (member == args.end() || !member->is_null())
            return fail("invalid IPC message");
        auto part = cwrap::GRef<JSCValue>::adopt(
            jsc_value_object_get_property_at_index(parts.message, static_cast<guint>(i + 1)));
        if (!part || !jsc_value_is_string(part.get()))
            return fail("invalid IPC message");
        // As bytes: a part may hold NUL characters, which a C string would cut off.
        cwrap::GUnique<GBytes> value(jsc_value_to_string_as_bytes(part.get()));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(value.get(), &size));
        *member = std::string(data, size);
    }
    return args;
}

Result<std::variant<Json, BytePayload>> parse_body(std::string_view body, const CallParts& parts)
{
    if (parts.count > 0 || (!body.empty() && body.front() == 'P')) {
        if (body.empty() || body.front() != 'P')
            return fail("invalid IPC message");
        auto args = fill_parts(body.substr(1), parts);
        if (!args)
            return std::unexpected(args.error());
        return std::variant<Json, BytePayload>(std::move(*args));
    }
    if (!body.empty() && body.front() == 'B') {
        std::string encoded(body.substr(1));
        gsize length = 0;
        const guchar* raw = g_base64_decode_inplace(encoded.data(), &length);
        return std::variant<Json, BytePayload>(BytePayload(raw, raw + length));
    }
    if (body == "{}")
        return std::variant<Json, BytePayload>(Json::object()); // most calls, without the parser
    auto json = parse_json(body);
    if (!json)
        return fail("invalid IPC payload: " + json.error().message);
    return std::variant<Json, BytePayload>(std::move(*json));
}

// A "plugin:<module>|<command>" call goes to the module registered under that name, any other
// to the program's invoke handler.
void route(AppCore& app, std::string_view command, Invoke& call)
{
    bool handled = false;
    constexpr std::string_view plugin_prefix = "plugin:";
    if (command.starts_with(plugin_prefix)) {
        auto rest = command.substr(plugin_prefix.size());
        auto bar = rest.find('|');
        if (bar != std::string_view::npos) {
            auto module = app.modules.find(rest.substr(0, bar));
            if (module != app.modules.end())
                handled = module->second(rest.substr(bar + 1), call);
        }
    } else if (app.invoke_handler) {
        handled = app.invoke_handler(call);
    }
    if (!handled && !call.resolver().answered())
        call.resolver().reject(not_found(command));
}

struct HandlerData {
    std::weak_ptr<WindowCore> window;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    auto window = static_cast<HandlerData*>(data)->window.lock();
    auto app = window ? window->app.lock() : nullptr;

    PendingReply pending;
    pending.reply.reset(webkit_script_message_reply_ref(reply));
    pending.js_context = cwrap::GRef<JSCContext>::ref(jsc_value_get_context(message));
    pending.window = window;

    if (!window || !app || !window->alive.load())
        return TRUE; // the reference is dropped unanswered; the page resolves undefined
    // A call is its text, or an array of its text and its large strings.
    CallParts parts;
    cwrap::GRef<JSCValue> held; // the array's first item
    JSCValue* head = message;
    if (jsc_value_is_string(message)) {
        // the call's text itself
    } else if (jsc_value_is_array(message)) {
        auto length = cwrap::GRef<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
        double count = length ? jsc_value_to_double(length.get()) : 0;
        held = cwrap::GRef<JSCValue>::adopt(jsc_value_object_get_property_at_index(message, 0));
        head = held.get();
        if (count < 2 || count > 1u << 20 || !head || !jsc_value_is_string(head)) {
            answer_now(pending, false, Json("invalid IPC message"));
            return TRUE;
        }
        parts.message = message;
        parts.count = static_cast<std::size_t>(count) - 1;
    } else {
        answer_now(pending, false, Json("invalid IPC message"));
        return TRUE;
    }
    cwrap::GUnique<gchar> text(jsc_value_to_string(head));
    auto raw = split_message(text.get());
    if (!raw) {
        answer_now(pending, false, Json("invalid IPC message"));
        return TRUE;
    }

    // The access check comes before anything else is done with the call. Calls from one document
    // carry the same address; its parse is kept for the next one.
    if (!window->caller_origin || window->caller_address != raw->address) {
        auto address = Url::parse(raw->address);
        if (!address) {
            answer_now(pending, false, Json(not_allowed_text(raw->command)));
            return TRUE;
        }
        window->caller_address.assign(raw->address);
        window->caller_origin = std::make_shared<const Url>(std::move(*address));
    }
    std::shared_ptr<const Url> address = window->caller_origin;
    CallerOrigin origin;
    origin.local = address->scheme() == kLocalScheme;
    origin.url = address.get();
    auto admitted = app->context.acl.check(raw->command, window->label, window->label, origin);
    if (!admitted) {
        answer_now(pending, false, Json(admitted.error().message));
        return TRUE;
    }

    auto body = parse_body(raw->body, parts);
    if (!body) {
        answer_now(pending, false, Json(body.error().message));
        return TRUE;
    }

    std::string command(raw->command);
    Resolver resolver(std::make_shared<ScriptReplySink>(std::move(pending)));
    Invoke call(command, std::move(*body), std::string(raw->address), std::move(address), window,
                std::move(resolver));
    // A handler that throws still answers its call; the exception stops here, at the edge.
    try {
        route(*app, command, call);
    } catch (const std::exception& e) {
        if (!call.resolver().answered())
            call.resolver().reject(e.what());
    } catch (...) {
        if (!call.resolver().answered())
            call.resolver().reject("command failed with an unknown exception");
    }
    return TRUE;
}

void free_handler_data(gpointer data, GClosure*)
{
    delete static_cast<HandlerData*>(data);
}

} // namespace

void install_ipc(const std::shared_ptr<WindowCore>& window, WebKitUserContentManager* ucm)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kIpcHandler, kIpcWorld))
        g_error("framework: cannot register the IPC message handler");
    std::string signal = std::string("script-message-with-reply-received::") + kIpcHandler;
    // The closure owns the handler data from here; free_handler_data deletes it.
    g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_script_message),
                          std::make_unique<HandlerData>(HandlerData { window }).release(), free_handler_data,
                          GConnectFlags(0));

    std::string source(reinterpret_cast<const char*>(js::relay), js::relay_size);
    cwrap::GUnique<WebKitUserScript> script(webkit_user_script_new_for_world(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kIpcWorld,
        nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm, script.get());
}

} // namespace framework::detail
