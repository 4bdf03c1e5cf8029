#include "signin/signin_cli.hpp"

#include "signin/signin_workers.hpp"

#include <signin/store.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

namespace shell {

namespace {

void print_line(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

int run_state_mode()
{
    print_line(stdout, shared_record_found() ? "shared sign-in: signed in" : "shared sign-in: signed out");
    return 0;
}

int run_signout_mode()
{
    std::expected<bool, SigninError> outcome;
    {
        signin::SigninContext context = signin::make_signin_context();
        outcome = sign_out_everywhere(context);
    }
    if (!outcome) {
        print_line(stderr, "shared sign-in: sign-out failed (" + outcome.error().reason() + ")");
        return 2;
    }
    print_line(stdout, *outcome ? "shared sign-in: signed out (record removed)"
                                : "shared sign-in: signed out (no record)");
    return 0;
}

} // namespace

std::optional<SigninCliMode> signin_cli_mode(std::span<const std::string_view> args)
{
    auto present = [&](std::string_view option) { return std::ranges::find(args, option) != args.end(); };
    if (present("--kovra-signin-state"))
        return SigninCliMode::State;
    if (present("--kovra-signout"))
        return SigninCliMode::SignOut;
    return std::nullopt;
}

int run_signin_cli(SigninCliMode mode)
{
    switch (mode) {
    case SigninCliMode::State:
        return run_state_mode();
    case SigninCliMode::SignOut:
        return run_signout_mode();
    }
    return 0;
}

} // namespace shell
