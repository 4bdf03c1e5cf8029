// The path module: path text operations and the user's and the application's directories.
#include "framework/app.hpp"
#include "module_support.hpp"
#include "path_ops.hpp"

#include <cwrap/gunique.hpp>
#include <glib.h>

#include <string>

namespace framework::modules {

namespace {

// Errors of the operations themselves are led by the command's full name.
Result<Json> led(const Invoke& call, Result<std::string> result)
{
    // For instance, basename of "/" is rejected with "plugin:path|basename: no file name". Errors
    // from reading arguments do not pass through here and keep their own text.
    if (!result)
        return fail(call.command() + ": " + result.error().message);
    return Json(std::move(*result));
}

std::string current_dir()
{
    cwrap::GUnique<gchar> dir(g_get_current_dir());
    // path::resolve needs an absolute starting directory, so "/" stands in when GLib gives none.
    return dir ? std::string(dir.get()) : std::string("/");
}

} // namespace

// Main thread.
static bool handle_path_command(std::string_view command, Invoke& call)
{
    // These five share the required "path" argument, which is read and checked once. A name added
    // here also needs its own branch below, or it would be answered as normalize.
    const bool takes_one_path = command == "basename" || command == "dirname" || command == "extname"
        || command == "is_absolute" || command == "normalize";
    if (takes_one_path) {
        auto text = arg_text(call, "path");
        if (!text)
            return answer(call, std::unexpected(text.error()));
        if (command == "basename") {
            auto ext = arg_opt_text(call, "ext");
            if (!ext)
                return answer(call, std::unexpected(ext.error()));
            // Without "ext" this stays empty and basename keeps the whole name; with ".gz",
            // "/x/a.tar.gz" gives "a.tar".
            std::optional<std::string_view> suffix;
            if (*ext)
                suffix = **ext;
            return answer(call, led(call, path::basename(*text, suffix)));
        }
        if (command == "dirname")
            return answer(call, Json(path::dirname(*text)));
        if (command == "extname")
            return answer(call, led(call, path::extname(*text)));
        if (command == "is_absolute")
            return answer(call, Json(path::is_absolute(*text)));
        return answer(call, Json(path::normalize(*text)));
    }
    if (command == "join" || command == "resolve") {
        auto parts = arg_text_list(call, "paths");
        if (!parts)
            return answer(call, std::unexpected(parts.error()));
        if (command == "join")
            return answer(call, Json(path::join(*parts)));
        // With the current directory "/home/u", the parts "a" and "../c" give "/home/u/c"; with
        // "a", "/b" and "c" the absolute part wins and the result is "/b/c".
        return answer(call, Json(path::resolve(*parts, current_dir())));
    }
    if (command == "resolve_directory") {
        auto directory = arg_text(call, "directory");
        if (!directory)
            return answer(call, std::unexpected(directory.error()));
        auto sub = arg_opt_text(call, "path");
        if (!sub)
            return answer(call, std::unexpected(sub.error()));
        std::optional<std::string_view> below;
        if (*sub)
            below = **sub;
        // For "appLog", identifier "org.example.app" and path "today.txt" this gives
        // "org.example.app/logs/today.txt" below the user's data directory.
        return answer(call,
                      led(call, path::resolve_directory(*directory, app_of(call).context().config.identifier, below)));
    }
    return false;
}

void register_path_module(Builder& builder)
{
    builder.module("path", handle_path_command);
}

} // namespace framework::modules
