#include "dispatcher.hpp"

#include "command_table.hpp"
#include "own_page.hpp"

#include <framework/runtime.hpp>

#include <glib.h>

#include <memory>
#include <utility>

namespace shell {

namespace {

using framework::Invoke;

// Who the call comes from, as the row asks: the own-page test runs here, on the main thread as
// the call arrives, before any task could see a page that has navigated since it called.
Caller caller_of(const Command& row, const Invoke& call)
{
    if (row.callers == Callers::OwnPage && !is_own_page(call))
        return Caller::refused(row.refusal);
    return Caller::admitted();
}

} // namespace

bool handles_command(std::string_view name)
{
    const Command* row = find_command(name);
    return row && row->runs_on != RunsOn::Nowhere;
}

bool dispatch_command(Invoke& call)
{
    // Every other name, the granted kito_* commands included, is left for the framework to reject.
    const Command* row = find_command(call.command());
    if (!row || row->runs_on == RunsOn::Nowhere)
        return false;
    g_assert(row->body);
    Caller caller = caller_of(*row, call);
    switch (row->runs_on) {
    case RunsOn::Nowhere: // answered above
        break;
    case RunsOn::Main:
    case RunsOn::Blocking:
        // A blocking body takes its arguments here and hands its work to the blocking pool itself.
        row->body(call, caller);
        break;
    case RunsOn::Worker: {
        // The runtime holds tasks in copyable functions, so the move-only call travels in a shared
        // holder; a task dropped before it ran drops the call, whose resolver then rejects it.
        auto owned = std::make_shared<Invoke>(std::move(call));
        framework::runtime::spawn([owned, body = row->body, caller]() { body(*owned, caller); });
        break;
    }
    }
    return true;
}

} // namespace shell
