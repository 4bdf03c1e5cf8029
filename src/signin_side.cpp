/*
 * Reports shared sign-in as off; a start attempted anyway gives NoRecord without reading its
 * argument, and the watch starts nothing.
 */
#include "signin_side.hpp"

namespace shell {

bool shared_signin_enabled() { return false; }
std::string_view start_failure_word(StartFailure) { return "no-record"; }
std::expected<std::string, StartFailure> start_shared_signin(std::string_view)
{
    return std::unexpected(StartFailure::NoRecord);
}
void start_signout_watch(const framework::Window&, std::string) { }

} // namespace shell
