/*
 * Chooses the sign-in directory from the environment and bundles it with the vault names, a time
 * span and a client into a SigninContext. An explicitly named directory is used as it stands;
 * otherwise a name derived from HOME goes under the first base directory that is set.
 */
#include "signin/store.hpp"

#include "signin/text.hpp"

#include <lorvane/build_settings.hpp>

#include <cstdio>
#include <cstdlib>

namespace signin {

namespace {

// A variable's value when it is set and not empty.
const char* non_empty_env(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

std::uint32_t home_hash(std::string_view bytes)
{
    std::uint32_t hash = 0x84222325u;
    for (const char ch : bytes) {
        // The cast keeps bytes above 0x7F from being sign-extended where char is signed, which
        // would give another hash for the same home. The multiplication wraps modulo 2^32.
        hash ^= static_cast<unsigned char>(ch);
        hash *= 0x1b3u;
    }
    return hash;
}

std::filesystem::path signin_dir()
{
    if (const char* named = non_empty_env("KOVRA_SIGNIN_DIR"))
        return std::filesystem::path(named);

    std::filesystem::path base;
    if (const char* runtime = non_empty_env("XDG_RUNTIME_DIR"))
        base = runtime;
    else if (const char* tmp = non_empty_env("TMPDIR"))
        base = tmp;
    else
        base = "/tmp";

    std::string_view home;
    // With HOME unset or not UTF-8 the hash is taken over no bytes, so such processes with the
    // same base share one directory name.
    if (const char* value = std::getenv("HOME"); value && is_utf8(value))
        home = value;
    char name[32];
    // 13 characters of prefix, 8 hex digits and the terminator take 22 of the 32 bytes.
    std::snprintf(name, sizeof name, "kovra-signin-%08x", static_cast<unsigned>(home_hash(home)));
    return base / name;
}

std::pair<std::string, std::string> vault_names()
{
    return { std::string(build_settings::SIGNIN_SERVICE_NAME), "shared" };
}

SigninContext make_signin_context(std::filesystem::path dir)
{
    auto [service, user] = vault_names();
    return SigninContext { std::move(service), std::move(user), std::move(dir), std::chrono::milliseconds(3000),
        build_signin_client() };
}

SigninContext make_signin_context()
{
    return make_signin_context(signin_dir());
}

} // namespace signin
