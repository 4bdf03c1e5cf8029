// The app module: what the application is called and what it can do.
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "module_support.hpp"

#include <string>

namespace framework::modules {

namespace {

std::string package_version_text(const SemVer& version)
{
    std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "."
        + std::to_string(version.patch);
    if (!version.pre_release.empty())
        out += "-" + version.pre_release;
    if (!version.build.empty())
        out += "+" + version.build;
    return out;
}

} // namespace

// Main thread.
static bool handle_app_command(std::string_view command, Invoke& call)
{
    const Context& context = app_of(call).context();
    if (command == "name") {
        const std::string& name = context.config.product_name.empty() ? context.package.name
                                                                       : context.config.product_name;
        return answer(call, Json(name));
    }
    if (command == "version") {
        if (!context.config.version.empty())
            return answer(call, Json(context.config.version));
        return answer(call, Json(package_version_text(context.package.version)));
    }
    if (command == "identifier")
        return answer(call, Json(context.config.identifier));
    if (command == "framework_version")
        return answer(call, Json(std::string(framework_version())));
    // The program runs from its installed files; it is never inside a bundle of its own, so there is
    // no bundle type to name.
    if (command == "bundle_type")
        return answer(call, Json());
    if (command == "supports_multiple_windows")
        return answer(call, Json(true));
    // This platform raises no application-level events (no reopen or activation events), so a
    // listener would never be called: the registration is accepted and nothing is kept.
    if (command == "register_listener" || command == "remove_listener")
        return answer(call, Json());
    return false;
}

void register_app_module(Builder& builder)
{
    builder.module("app", handle_app_command);
}

} // namespace framework::modules
