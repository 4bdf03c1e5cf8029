// The application: start-up of GTK and the shared web context, the event loop, the typed state
// registry, events, and the one exit path.
#include "framework/app.hpp"

#include "framework/main_loop.hpp"
#include "framework/runtime.hpp"
#include "app_core.hpp"
#include "events.hpp"
#include "local_content.hpp"
#include "main_loop_internal.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace framework {

namespace detail {

namespace {

std::mutex& app_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<AppCore>& app_slot()
{
    // Never destroyed: the exit path and late workers may look at it during process exit.
    static auto* slot = new std::shared_ptr<AppCore>();
    return *slot;
}

std::string user_directory(const char* base, const std::string& identifier)
{
    cwrap::GUnique<gchar> path(g_build_filename(base, identifier.c_str(), nullptr));
    return path.get();
}

// One web context for every window, with its data kept per user under the product's identifier
// ($XDG_DATA_HOME/<identifier>, $XDG_CACHE_HOME/<identifier>) and cookies in SQLite there.
Result<void> create_web_context(AppCore& app)
{
    const std::string& identifier = app.context.config.identifier;
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier == "." || identifier == "..")
        return fail("the product configuration has no usable identifier");
    std::string data_dir = user_directory(g_get_user_data_dir(), identifier);
    std::string cache_dir = user_directory(g_get_user_cache_dir(), identifier);
    auto manager = cwrap::GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    app.web_context =
        cwrap::GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    cwrap::GUnique<gchar> cookies(g_build_filename(data_dir.c_str(), "cookies.sqlite", nullptr));
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    register_local_content(app, app.web_context.get());
    return {};
}

// Runs on the main thread once the loop has stopped: windows close, then cleanup_and_exit joins the
// pools and ends the process with the requested code.
[[noreturn]] void finish(AppCore& app, int code)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    // Before the windows close, so that closing the last one does not stop the loop again and
    // nothing new is queued meanwhile. cleanup_and_exit repeats both; they are idempotent.
    app.exiting.store(true);
    close_main_loop();
    std::vector<std::shared_ptr<WindowCore>> windows;
    {
        std::lock_guard lock(app.windows_mutex);
        windows = app.windows;
    }
    for (auto& window : windows) {
        if (window->alive.load() && window->window)
            gtk_widget_destroy(GTK_WIDGET(window->window));
    }
    cleanup_and_exit(code);
}

// Posted once, by Builder::run, as the loop's first work.
void run_setup(const std::shared_ptr<AppCore>& app)
{
    if (!app->setup_hook)
        return;
    App handle(app);
    Result<void> outcome;
    try {
        outcome = app->setup_hook(handle);
    } catch (const std::exception& e) {
        outcome = fail(e.what());
    } catch (...) {
        outcome = fail("unknown exception");
    }
    if (!outcome) {
        std::fprintf(stderr, "Failed to setup app: %s\n", outcome.error().message.c_str());
        quit_main_loop(*app, 1);
    }
}

} // namespace

std::shared_ptr<AppCore> current_app()
{
    std::lock_guard lock(app_mutex());
    return app_slot();
}

std::shared_ptr<WindowCore> AppCore::find_window(std::string_view label) const
{
    std::lock_guard lock(windows_mutex);
    for (const auto& window : windows) {
        if (window->label == label && window->alive.load())
            return window;
    }
    return nullptr;
}

void quit_main_loop(AppCore& app, int code)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    app.exit_code.store(code);
    if (app.loop)
        g_main_loop_quit(app.loop);
}

} // namespace detail

// --- App ---

const Context& App::context() const
{
    return m_core->context;
}

bool App::manage_erased(std::type_index type, std::shared_ptr<void> value) const
{
    std::lock_guard lock(m_core->state_mutex);
    return m_core->states.try_emplace(type, std::move(value)).second;
}

std::optional<std::shared_ptr<void>> App::state_erased(std::type_index type) const
{
    std::lock_guard lock(m_core->state_mutex);
    auto it = m_core->states.find(type);
    if (it == m_core->states.end())
        return std::nullopt;
    return it->second;
}

Result<Window> App::build_window(WindowSettings settings) const
{
    if (is_main_thread())
        return detail::build_window_on_main(m_core, std::move(settings));
    auto out = call_on_main([&]() { return detail::build_window_on_main(m_core, std::move(settings)); });
    if (!out)
        return fail("the event loop is gone");
    return std::move(*out);
}

std::optional<Window> App::get_window(std::string_view label) const
{
    if (auto core = m_core->find_window(label))
        return Window(core);
    return std::nullopt;
}

std::vector<Window> App::windows() const
{
    std::vector<Window> out;
    std::lock_guard lock(m_core->windows_mutex);
    for (const auto& window : m_core->windows) {
        if (window->alive.load())
            out.emplace_back(window);
    }
    return out;
}

namespace {

Result<void> send_event(const std::shared_ptr<detail::AppCore>& core, std::optional<std::string> target,
                        std::string_view event, const Json& payload)
{
    if (!valid_event_name(event))
        return fail("invalid event name `" + std::string(event) + "`");
    if (is_main_thread()) {
        detail::deliver_event(*core, target, event, payload);
        return {};
    }
    bool queued = post_to_main([core, target = std::move(target), event = std::string(event), payload] {
        detail::deliver_event(*core, target, event, payload);
    });
    if (!queued)
        return fail("the event loop is gone");
    return {};
}

} // namespace

Result<void> App::emit(std::string_view event, const Json& payload) const
{
    return send_event(m_core, std::nullopt, event, payload);
}

Result<void> App::emit_to(std::string_view label, std::string_view event, const Json& payload) const
{
    return send_event(m_core, std::string(label), event, payload);
}

App::ListenerId App::listen(std::string event, std::function<void(const Json& payload)> handler) const
{
    std::lock_guard lock(m_core->listeners_mutex);
    ListenerId id = m_core->next_listener_id++;
    m_core->native_listeners.emplace(id, detail::NativeListener { std::move(event), std::move(handler) });
    return id;
}

void App::unlisten(ListenerId id) const
{
    std::lock_guard lock(m_core->listeners_mutex);
    m_core->native_listeners.erase(id);
}

bool App::request_exit(int code) const
{
    return post_to_main([core = m_core, code] { detail::quit_main_loop(*core, code); });
}

[[noreturn]] void cleanup_and_exit(int code)
{
    detail::close_main_loop();
    if (auto app = detail::current_app())
        app->exiting.store(true);
    runtime::shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code);
}

// --- Builder ---

Builder& Builder::invoke_handler(InvokeHandler handler)
{
    m_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::module(std::string name, ModuleHandler handler)
{
    m_modules.insert_or_assign(std::move(name), std::move(handler));
    return *this;
}

Error Builder::run(Context context, int argc, char** argv) &&
{
    if (detail::current_app())
        return Error("the application is already running");
    if (!gtk_init_check(&argc, &argv))
        return Error("cannot initialize GTK (is a display available?)");
    // This thread owns the default main context for the rest of the process, so is_main_thread()
    // holds here from now on and work posted by other threads always waits for this loop.
    if (!g_main_context_acquire(g_main_context_default()))
        return Error("the main context is owned by another thread");

    auto core = std::make_shared<detail::AppCore>();
    core->context = std::move(context);
    core->invoke_handler = std::move(m_handler);
    core->setup_hook = std::move(m_setup);
    core->modules = std::move(m_modules);
    if (auto made = detail::create_web_context(*core); !made)
        return made.error();
    core->loop = g_main_loop_new(nullptr, FALSE);
    {
        std::lock_guard lock(detail::app_mutex());
        detail::app_slot() = core;
    }

    // The setup hook runs as the loop's first work, before any window exists.
    post_to_main([core] { detail::run_setup(core); });
    g_main_loop_run(core->loop);
    detail::finish(*core, core->exit_code.load());
}

} // namespace framework
