#include "signin/signin_workers.hpp"

#include "signin/shared_signin.hpp"

#include <signin/text.hpp>

#include <cstdio>
#include <utility>
#include <variant>

namespace shell {

namespace {

// Whether a text the page sent is empty once white space is removed at both ends. Texts that
// arrive through JSON are always UTF-8; anything else keeps a byte that is not white space.
bool is_blank(std::string_view text)
{
    return signin::trim_unicode_whitespace(text).empty();
}

// Redeems `ticket` for a client session and stores it as the record. The caller holds the lock.
std::expected<void, SigninError> store_session(const signin::SigninContext& context, std::string_view ticket)
{
    auto session = signin::post_client_session(*context.client, ticket);
    if (!session)
        return std::unexpected(SigninError::from_net(session.error()));
    // The session's access token is not kept: the record holds only what a later start needs.
    auto record = signin::make_shared_record(session->user_id, session->refresh_token);
    if (!record)
        return std::unexpected(SigninError::no_vault());
    if (!signin::write_shared_record(context, signin::shared_record_json(*record)))
        return std::unexpected(SigninError::no_vault());
    return {};
}

enum class AskForTicket { No, Yes };

// The blank test, then under the device lock (for a mint) the ticket request, then the client
// session and the record. The lock is released as this returns.
std::expected<void, SigninError> record_under_lock(const signin::SigninContext& context, std::string_view secret,
                                                   AskForTicket ask, std::string_view blank_word)
{
    if (is_blank(secret))
        return std::unexpected(SigninError::text(std::string(blank_word)));
    auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
    if (!lock)
        return std::unexpected(SigninError::busy());
    if (ask == AskForTicket::No)
        return store_session(context, secret);
    auto ticket = signin::post_ticket(*context.client, secret);
    if (!ticket)
        return std::unexpected(SigninError::from_net(ticket.error()));
    return store_session(context, *ticket);
}

// The common body of mint and adopt. The context is dropped before the log line is written.
std::expected<void, std::string> record_from_platform(std::string_view name, std::filesystem::path dir,
                                                      std::string secret, AskForTicket ask,
                                                      std::string_view blank_word)
{
    std::expected<void, SigninError> outcome;
    {
        signin::SigninContext context = signin::make_signin_context(std::move(dir));
        outcome = record_under_lock(context, secret, ask, blank_word);
    }
    std::string line(name);
    if (outcome) {
        signin_log(line + ": shared record written");
        return {};
    }
    std::string word = outcome.error().reason();
    signin_log(line + ": " + word);
    return std::unexpected(std::move(word));
}

} // namespace

SigninError SigninError::from_net(signin::NetError error)
{
    switch (error) {
    case signin::NetError::Refused:
        return refused();
    case signin::NetError::Unavailable:
        return text("unavailable");
    case signin::NetError::BadReply:
        return text("bad-reply");
    }
    return text("unavailable");
}

std::string SigninError::reason() const
{
    switch (m_kind) {
    case Kind::Busy:
        return "busy";
    case Kind::Refused:
        return "refused";
    case Kind::NoVault:
        return "no-vault";
    case Kind::Text:
        return m_text;
    }
    return m_text;
}

void signin_log(std::string_view message)
{
    std::string line = "[kovra-signin] ";
    line.append(message);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::expected<void, std::string> mint_worker(std::filesystem::path dir, std::string access)
{
    return record_from_platform("mint", std::move(dir), std::move(access), AskForTicket::Yes, "bad-token");
}

std::expected<void, std::string> adopt_worker(std::filesystem::path dir, std::string ticket)
{
    return record_from_platform("adopt", std::move(dir), std::move(ticket), AskForTicket::No, "bad-ticket");
}

std::expected<bool, std::string> forget_worker(std::filesystem::path dir, OwnSignout own)
{
    std::expected<bool, SigninError> outcome;
    {
        signin::SigninContext context = signin::make_signin_context(std::move(dir));
        outcome = sign_out_everywhere(context, own);
    }
    if (!outcome) {
        std::string word = outcome.error().reason();
        signin_log("forget: " + word);
        return std::unexpected(std::move(word));
    }
    signin_log(*outcome ? "forget: record removed" : "forget: no record");
    return *outcome;
}

bool shared_record_found()
{
    signin::SigninContext context = signin::make_signin_context();
    return std::holds_alternative<signin::RecordFound>(signin::read_shared_record(context));
}

std::expected<bool, SigninError> sign_out_everywhere(const signin::SigninContext& context, OwnSignout own)
{
    // Held until this returns, so the marker moves before any other process may take the lock.
    auto lock = signin::acquire_device_lock(context.dir, context.lock_wait);
    if (!lock)
        return std::unexpected(SigninError::busy());

    signin::RecordReadResult read = signin::read_shared_record(context);
    if (std::holds_alternative<signin::RecordFailed>(read))
        return std::unexpected(SigninError::no_vault());
    const auto* found = std::get_if<signin::RecordFound>(&read);
    if (found)
        signin::post_logout(*context.client, found->record.refresh_token);
    if (!signin::delete_shared_record(context))
        return std::unexpected(SigninError::no_vault());

    if (!signin::write_signed_out_at(context.dir))
        signin_log("sign-out: the sign-out marker could not be written; other apps will not notice");
    // Read back under the lock: no other sign-out can have moved it since the write.
    if (own == OwnSignout::Seen)
        raise_last_seen_signout(signin::read_signed_out_at(context.dir));
    return found != nullptr;
}

} // namespace shell
