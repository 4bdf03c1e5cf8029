// The event module: pages listen to the app's events and emit their own, to every window or to the
// windows of one label. Delivery is the app's (App::emit and App::emit_to).
#include "module_support.hpp"

#include <cstdint>
#include <string>

namespace framework::modules {

namespace {

// Returns true because the command was recognised, even though it failed; false is kept for
// commands this module does not know.
bool refuse(Invoke& call, const Error& error)
{
    call.resolver().reject(error.message);
    return true;
}

Result<std::string> event_arg(const Invoke& call)
{
    auto name = arg_text(call, "event");
    if (!name)
        return name;
    // Shared by all four commands, so a name that cannot be emitted cannot be listened to either.
    if (!valid_event_name(*name))
        return fail("invalid event name `" + *name + "`");
    return name;
}

Result<std::uint64_t> id_arg(const Invoke& call, std::string_view key)
{
    auto id = arg_opt_u64(call, key);
    if (!id)
        return std::unexpected(id.error());
    // The outer result carries a faulty argument, the inner optional an absent one; absence is an
    // error here because these commands cannot work without an id.
    if (!*id)
        return fail("invalid args `" + std::string(key) + "` for command `" + call.command() + "`: missing");
    return **id;
}

Json payload_of(const Invoke& call)
{
    const Json* args = call.args();
    if (args && args->is_object()) {
        auto it = args->find("payload");
        if (it != args->end())
            return *it;
    }
    // A missing payload is no error: the event goes out with an empty Json value.
    return Json();
}

// On behalf of the calling page. Main thread.
bool handle_event_command(std::string_view command, Invoke& call)
{
    if (command == "listen") {
        auto event = event_arg(call);
        if (!event)
            return refuse(call, event.error());
        auto id = id_arg(call, "handler");
        if (!id)
            return refuse(call, id.error());
        // The page chooses the id and gets it back as the answer; it must pass the same event and
        // id to "unlisten".
        webview_of(call).add_page_listener(std::move(*event), *id);
        call.resolver().resolve(Json(*id));
        return true;
    }
    if (command == "unlisten") {
        auto event = event_arg(call);
        if (!event)
            return refuse(call, event.error());
        auto id = id_arg(call, "id");
        if (!id)
            return refuse(call, id.error());
        // Resolves even if no such listener was registered, so unlistening twice does no harm.
        webview_of(call).remove_page_listener(*event, *id);
        call.resolver().resolve(Json());
        return true;
    }
    if (command == "emit") {
        auto event = event_arg(call);
        if (!event)
            return refuse(call, event.error());
        (void)app_of(call).emit(*event, payload_of(call));
        // The result of the emit is dropped, so the page is told of success whatever came of the
        // delivery.
        call.resolver().resolve(Json());
        return true;
    }
    if (command == "emit_to") {
        // Read before the event, so when both are bad the page hears about the target.
        auto target = arg_text(call, "target");
        if (!target)
            return refuse(call, target.error());
        auto event = event_arg(call);
        if (!event)
            return refuse(call, event.error());
        (void)app_of(call).emit_to(*target, *event, payload_of(call));
        call.resolver().resolve(Json());
        return true;
    }
    return false;
}

} // namespace

void register_event_module(Builder& builder)
{
    builder.module("event", handle_event_command);
}

} // namespace framework::modules
