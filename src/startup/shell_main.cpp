#include "startup/shell_main.hpp"

#include "command_table.hpp"
#include "dispatcher.hpp"
#include "signin/signin_cli.hpp"
#include "startup/locale_env.hpp"
#include "startup/setup_app.hpp"
#include "startup/start_address.hpp"

#include <app_context.hpp>
#include <framework/app.hpp>
#include <framework/modules.hpp>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

namespace {

// Building the context walks deep static tables; it gets a generous stack of its own instead of
// relying on whatever the main thread has left.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::abort();
}

// Sets a webview environment variable to "1". Only for variables that are unset, and only while
// no other thread exists: changing the environment is not safe once threads run.
void set_webview_env(const char* name)
{
    if (setenv(name, "1", 1) != 0)
        fatal(std::string("cannot set ") + name + ": " + std::strerror(errno));
}

struct ContextJob {
    framework::AssetSet assets;
    std::optional<framework::Context> context;
};

void* run_context_job(void* data)
{
    pthread_setname_np(pthread_self(), "kovra-context");
    auto* job = static_cast<ContextJob*>(data);
    job->context.emplace(config::build_context(std::move(job->assets), access_tables()));
    return nullptr;
}

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
// Ends the process when the thread cannot be started. Main thread.
framework::Context build_context_on_own_thread()
{
    ContextJob job { config::embedded_assets(), std::nullopt };
    pthread_attr_t attributes;
    if (int rc = pthread_attr_init(&attributes); rc != 0)
        fatal(std::string("cannot prepare the context thread: ") + std::strerror(rc));
    int rc = pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread {};
    if (rc == 0)
        rc = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (rc != 0)
        fatal(std::string("cannot start the context thread: ") + std::strerror(rc));
    if (int joined = pthread_join(thread, nullptr); joined != 0)
        fatal(std::string("cannot join the context thread: ") + std::strerror(joined));
    if (!job.context)
        fatal("the application context could not be built");
    return std::move(*job.context);
}

} // namespace

int shell_main(int argc, char** argv)
{
    // ---- Command-line sign-in modes ---------------------------------------------------------
    // "--kovra-signin-state" and "--kovra-signout" are handled here, first of all, and end the
    // process with their own status; nothing below runs for them, so they open no window, start
    // no framework and leave the environment as it is.
    {
        std::vector<std::string_view> arguments(argv, argv + argc);
        if (auto mode = signin_cli_mode(arguments))
            return run_signin_cli(*mode);
    }
    // ---- End of the command-line sign-in modes ----------------------------------------------

    for (const char* name : { "WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE" })
        if (std::getenv(name) == nullptr)
            set_webview_env(name);

    // The start address lives for the whole process, past the framework's exit, which may end the
    // process while other threads still read it; so it is allocated once and never freed.
    std::optional<std::string_view> first_argument;
    if (argc > 1)
        first_argument = argv[1];
    const std::string& start_address = *new std::string(choose_start_address(first_argument));

    const LocaleEnv locale = LocaleEnv::from_process();
    LaunchSettings settings { localized_display_name(locale), boot_language(locale), start_address };

    framework::Builder builder;

    framework::modules::register_builtin_modules(builder);
    builder.invoke_handler(dispatch_command);
    builder.setup([settings = std::move(settings)](framework::App& app) mutable {
        // The framework calls the hook once; the display name moves into the set-up step and is
        // freed when it ends.
        return setup_app(app, std::move(settings));
    });

    auto context = build_context_on_own_thread();
    framework::Error error = std::move(builder).run(std::move(context), argc, argv);
    std::fprintf(stderr, "error while running kovra desktop shell: %s\n", error.message.c_str());
    std::abort();
}

} // namespace shell
