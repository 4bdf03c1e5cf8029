// Runs the program's real application context and command dispatcher with one main window on the
// local placeholder page ("/index.html" of the embedded asset set), and a script that calls a few
// granted commands from that page and posts what it got to the platform's /_report. The shell
// itself never opens the placeholder page, so this is how a test reaches it.
#include "command_table.hpp"
#include "dispatcher.hpp"
#include "update/update_slot.hpp"

#include <app_context.hpp>
#include <framework/app.hpp>
#include <framework/modules.hpp>

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kProbeScript = R"JS(
addEventListener("load", function () {
  function call(name, args) {
    return window.__KOVRA__.invoke(name, args || {}).then(
      function (value) { return { ok: value === undefined ? null : value }; },
      function (error) { return { err: error }; });
  }
  Promise.all([
    call("plugin:app|name"),
    call("plugin:app|version"),
    call("plugin:app|identifier"),
    call("tts_stop"),
    call("kito_devtools"),
  ]).then(function (r) {
    return fetch("https://www.kovra.example/_report", {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({
        step: "placeholder",
        href: location.href,
        title: document.title,
        name: r[0], version: r[1], identifier: r[2], ttsStop: r[3], devtools: r[4],
      }),
    });
  });
});
)JS";

} // namespace

int main(int argc, char** argv)
{
    framework::Builder builder;
    framework::modules::register_builtin_modules(builder);
    builder.invoke_handler(shell::dispatch_command);
    builder.setup([](framework::App& app) -> framework::Result<void> {
        app.manage(std::make_shared<shell::UpdateSlot>());
        framework::WindowSettings settings;
        settings.label = "main";
        settings.url = "/index.html";
        settings.title = "placeholder probe";
        settings.init_script = kProbeScript;
        auto window = app.build_window(std::move(settings));
        if (!window)
            return std::unexpected(window.error());
        return {};
    });
    framework::Error error = std::move(builder).run(config::build_context(config::embedded_assets(), shell::access_tables()), argc, argv);
    std::fprintf(stderr, "placeholder probe: %s\n", error.message.c_str());
    return 1;
}
