#pragma once

#include <framework/invoke.hpp>

#include <string_view>

namespace shell {

// Where a command's body runs.
enum class RunsOn {
    // Inside the dispatcher on the main thread; the body answers before it returns.
    Main,
    // On the runtime's worker pool: the dispatcher moves the call into a detached task and the
    // body answers it there.
    Worker,
    // The body takes its arguments on the main thread and then either answers at once or hands its
    // blocking work straight to the runtime's blocking pool, answering when that work is done.
    Blocking,
    // Nowhere: the access tables grant the name but nothing handles it, so the framework answers it
    // as an unknown command. Such a row has no body.
    Nowhere,
};

// Who may call a command once the framework's access check has admitted it.
enum class Callers {
    // Every page the access tables admit.
    AnyGrantedPage,
    // Only the application's own panel page in the main window (is_own_page).
    OwnPage,
};

// What a body learns about its caller: for an own-page command, whether the call came from the own
// page, decided on the main thread when the call arrived (a page could otherwise call and then
// navigate to pass a later test), together with the row's refusal text. Copyable; any thread.
class Caller {
public:
    static Caller admitted() { return Caller(true, {}); }
    static Caller refused(std::string_view refusal) { return Caller(false, refusal); }

    // True when the body may go on. Otherwise answers the call with the row's refusal text and
    // gives false. Bodies of own-page rows ask once they have taken their arguments, so that an
    // argument error is answered first.
    bool admit(framework::Resolver& resolver) const
    {
        if (!m_admitted)
            resolver.reject(std::string(m_refusal));
        return m_admitted;
    }

private:
    Caller(bool admitted, std::string_view refusal)
        : m_admitted(admitted)
        , m_refusal(refusal)
    {
    }

    bool m_admitted;
    std::string_view m_refusal;
};

// A command body: it answers `call` exactly once, on the thread its row names. `call` lives until
// the body returns; a body that answers later moves it out.
using CommandBody = void (*)(framework::Invoke& call, Caller caller);

// One of the program's own commands.
struct Command {
    std::string_view name;
    RunsOn runs_on;
    Callers callers;
    // The answer to a caller that `callers` does not admit; empty for AnyGrantedPage.
    std::string_view refusal;
    // None exactly when `runs_on` is Nowhere.
    CommandBody body;
};

} // namespace shell
