#pragma once

#include "framework/context.hpp"
#include "framework/json.hpp"
#include "framework/result.hpp"
#include "framework/window.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace framework {

class Invoke;

namespace detail {
struct AppCore;
} // namespace detail

// The application handle. Cheap to copy; every method may be called from any thread unless it
// says otherwise.
class App {
public:
    explicit App(std::shared_ptr<detail::AppCore> core)
        : m_core(std::move(core))
    {
    }

    const Context& context() const;

    // Registered state: a typed registry in which the first registration of a type is kept.
    // `manage` returns true when this call registered the value.
    template <class T>
    bool manage(std::shared_ptr<T> value) const
    {
        return manage_erased(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    // The registered value, or Error "state not managed" for a type never registered.
    template <class T>
    Result<std::shared_ptr<T>> state() const
    {
        auto v = state_erased(typeid(T));
        if (!v)
            return fail(std::string("state not managed for ") + typeid(T).name());
        return std::static_pointer_cast<T>(*v);
    }

    // Builds a webview window; runs on the main loop (inline when called there, else waits).
    // Error when a window with that label exists or the build fails.
    Result<Window> build_window(WindowSettings settings) const;
    // The window with that label, if one exists.
    std::optional<Window> get_window(std::string_view label) const;
    std::vector<Window> windows() const;

    // Sends an event to every listening page and every native listener. Any thread.
    Result<void> emit(std::string_view event, const Json& payload) const;
    // Sends an event to the pages of one window label only (and native listeners).
    Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) const;
    using ListenerId = std::uint64_t;
    // Native listener; called on the main thread.
    ListenerId listen(std::string event, std::function<void(const Json& payload)> handler) const;
    void unlisten(ListenerId id) const;

    // Asks the main loop to end the application with `code`. Returns false when the request cannot
    // be delivered (the event loop is gone).
    bool request_exit(int code) const;

    const std::shared_ptr<detail::AppCore>& core() const { return m_core; }

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    std::optional<std::shared_ptr<void>> state_erased(std::type_index type) const;
    std::shared_ptr<detail::AppCore> m_core;
};

// Runs the framework's clean-up (runtime pools, pending requests) and ends the process with `code`.
// For use when the event loop is already gone.
[[noreturn]] void cleanup_and_exit(int code);

// Given each call that passed the access check and is not a framework module command; returns
// whether it handled the call. A handled call is answered exactly once through its resolver (now or
// later, from a task that took the call over); an unhandled one is answered by the framework with
// "Command <name> not found".
using InvokeHandler = std::function<bool(Invoke& call)>;
// Called once on the main thread when the loop is ready, before any window exists.
using SetupHook = std::function<Result<void>(App& app)>;
// The commands of one module, "plugin:<module>|<command>": given <command> and each call that passed
// the access check; returns whether it handled the call, as an InvokeHandler does. Main thread.
using ModuleHandler = std::function<bool(std::string_view command, Invoke& call)>;

// Whether `name` is acceptable as an event name: non-empty, ASCII letters, digits and "-/:_.".
bool valid_event_name(std::string_view name);

class Builder {
public:
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);
    // Registers the handler of module `name`; a second registration of a name replaces the first.
    Builder& module(std::string name, ModuleHandler handler);

    // Builds the application with `context` and runs the GTK event loop until the application
    // exits; the process then ends with the requested exit code. Returns only when the application
    // could not be built or started, with the reason. A failing setup hook ends the process with
    // "Failed to setup app: <error>".
    Error run(Context context, int argc, char** argv) &&;

private:
    InvokeHandler m_handler;
    SetupHook m_setup;
    std::map<std::string, ModuleHandler, std::less<>> m_modules;
};

} // namespace framework
