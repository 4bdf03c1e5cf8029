#pragma once

#include <signin/net.hpp>
#include <signin/store.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// Why a sign-in worker or a sign-out everywhere failed. Only the reason word travels on: the texts
// of the operating system, the credential store and the HTTP client are dropped where they arise.
class SigninError {
public:
    enum class Kind {
        Busy,    // the device lock could not be taken
        Refused, // the platform answered 401 or 403
        NoVault, // the credential store failed, or the platform's session makes no valid record
        Text,    // a reason word of its own: "bad-token", "bad-ticket", "unavailable", "bad-reply"
    };

    static SigninError busy() { return SigninError(Kind::Busy, {}); }
    static SigninError refused() { return SigninError(Kind::Refused, {}); }
    static SigninError no_vault() { return SigninError(Kind::NoVault, {}); }
    static SigninError text(std::string word) { return SigninError(Kind::Text, std::move(word)); }
    // Refused stays Refused; Unavailable and BadReply become the words "unavailable", "bad-reply".
    static SigninError from_net(signin::NetError error);

    // "busy", "refused", "no-vault" or the carried word: what commands answer and logs print.
    std::string reason() const;

    bool operator==(const SigninError&) const = default;

private:
    SigninError(Kind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    std::string m_text;
};

// Writes "[kovra-signin] " + `message` + "\n" to standard error in one call, so lines of several
// threads never interleave. Never give it a token, a ticket or an address that carries one.
// Any thread.
void signin_log(std::string_view message);

// Turns the panel page's access token into a shared record: under the device lock in `dir`, asks
// the platform for a ticket with `access` (sent as given), redeems it for a client session and
// stores the session's user id and refresh token as the record, replacing any earlier one.
// An access token that is blank gives "bad-token" before any lock or request. Gives nothing on
// success, else the reason word; logs "mint: …" either way. Blocking (lock wait, two requests,
// the Secret Service): blocking pool only, never the main thread.
std::expected<void, std::string> mint_worker(std::filesystem::path dir, std::string access);

// As mint_worker, from a ticket the page already holds: a blank ticket gives "bad-ticket", the
// ticket request is left out, and the log lines begin "adopt: ". Blocking pool only.
std::expected<void, std::string> adopt_worker(std::filesystem::path dir, std::string ticket);

// Whether a sign-out everywhere marks its own marker value as seen by this process
// (last_seen_signout), so that this shell's watcher does not take it for a sign-out elsewhere.
enum class OwnSignout {
    Watched, // this shell reacts to it like every other shell
    Seen,    // raised while the lock is still held, before any watcher can read the marker
};

// Signs the user out everywhere (sign_out_everywhere with a context for `dir`). Gives whether a
// record existed, or the reason word ("busy", "no-vault"); logs "forget: …" either way.
// Blocking pool only.
std::expected<bool, std::string> forget_worker(std::filesystem::path dir, OwnSignout own = OwnSignout::Watched);

// Whether the shared record is there: reads it once with a context for signin_dir() and gives
// whether it was found (a failed read counts as none). The context is dropped before this
// returns. Blocking (the Secret Service may wait for its unlock prompt); not the main thread of a
// running window.
bool shared_record_found();

// The sign-out itself, shared by forget_worker and the command-line sign-out. Holds the device
// lock from before the record is read until after the sign-out marker is written: reads the
// record, asks the platform to end its session everywhere (outcome ignored), deletes the record
// and only then moves the marker, so every running shell of the user reacts. A marker that could
// not be moved is logged, since the other shells then do not react; the sign-out still succeeds.
// With OwnSignout::Seen, last_seen_signout is raised to the marker's value (the one just written,
// or the unchanged one when the write failed) before the lock is released; it is never lowered.
// Gives whether a record existed, or Busy or NoVault. Blocking; any thread but the main thread of
// a running window (the command-line modes call it before any window exists).
std::expected<bool, SigninError> sign_out_everywhere(const signin::SigninContext& context,
                                                     OwnSignout own = OwnSignout::Watched);

} // namespace shell
