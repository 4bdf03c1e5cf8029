#pragma once

// The platform's sign-in HTTP API: the client every sign-in operation carries, the mapping of
// replies to NetError, and the four requests (ticket, client session, refresh, logout).
//
// Every call here blocks the calling thread until the reply has been read or a time-out ended it,
// and may run on any thread. None of them logs or prints anything: tokens, tickets and refresh
// tokens never leave this library except in the requests themselves and in the returned values.
// A slow request never costs a caller its device lock: the lock keeps itself fresh while held
// (see DeviceLock in store.hpp).

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace signin {

// "https://" followed by the platform's host; no path, no trailing "/". A request's address is
// this text immediately followed by the endpoint's path.
extern const std::string_view PLATFORM_BASE;

// Why a sign-in call failed. It carries no text: callers turn it into their own reason words.
enum class NetError {
    Refused,     // status 401 or 403
    Unavailable, // not sent, no reply in time, TLS or network failure, any other non-2xx status
    BadReply,    // 2xx, but the body was not read in time, is not JSON or lacks a required field
};

// The blocking HTTPS client of one sign-in operation: a libsoup session of its own in a main
// context of its own, which each request makes the calling thread's default and runs until the
// request is over (so no loop of any other thread is involved, and a client may serve several
// threads, one request at a time). It follows no redirects (a 3xx reply is Unavailable, so a body
// that carries a refresh token is never re-sent elsewhere), lets an operation's next request use
// its previous request's connection but never sends a request twice (not even when a kept
// connection drops before the reply), verifies the peer against the system's trusted roots
// through glib-networking, as the web engine does, and opens its sockets close-on-exec.
class SigninClient;
using ClientHandle = std::shared_ptr<const SigninClient>;

// Builds the sign-in client: user agent "KovraDesktop-Signin/0.1.0", a 4 s connect time-out and an
// 8 s total time-out, which bounds a request up to the reply's headers (else Unavailable) and then,
// counted afresh, the reading of the reply's body (else BadReply); a body over 1 MiB counts as
// unread. The connect time-out covers name resolution, TCP and the TLS handshake. When the session
// cannot be made with that configuration, gives a client with the library's defaults instead (no
// user agent of its own, no connect time-out of its own, 30 s in place of the 8 s); when not even
// that can be made, the process ends. Never null. Any thread.
ClientHandle build_signin_client();

// A received reply as read_json_reply sees it.
struct HttpReply {
    long status = 0;
    std::string body;
    // False when reading the body failed, ran out of time or passed 1 MiB after the status had
    // arrived.
    bool body_complete = true;
};

// Maps a reply: status 401 or 403 is Refused whatever the body (tested first); 200 to 299 gives
// the body parsed as one JSON value of any kind, or BadReply when the body is incomplete, empty or
// not JSON; every other status is Unavailable. Pure; any thread.
std::expected<nlohmann::json, NetError> read_json_reply(const HttpReply& reply);

// What redeeming a ticket gives. `token` is the platform's access token for this session; the
// sign-in workers drop it unused.
struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

// POST PLATFORM_BASE + "/api/sso/ticket" with the header "Authorization: Bearer " + access_token
// exactly as given (not trimmed) and the body {"panel":"kito-desktop"}. Gives the reply's "ticket"
// unchanged when it is a JSON string of at least 16 bytes, else BadReply. When the header value
// would not be a valid header value (a byte other than tab, space or visible ASCII, such as a line
// break), nothing is sent and the result is Unavailable. Blocking; any thread.
std::expected<std::string, NetError> post_ticket(const SigninClient& client, std::string_view access_token);

// POST PLATFORM_BASE + "/api/sso/client-session" with the body {"ticket":ticket}, the ticket
// exactly as given, and no Authorization header. The reply must be an object whose "user" is an
// object with a non-empty string "id", and whose "token" and "refreshToken" are strings (possibly
// empty); anything else is BadReply. A ticket that is not UTF-8 text cannot be written as JSON:
// nothing is sent and the result is Unavailable. Blocking; any thread.
std::expected<ClientSession, NetError> post_client_session(const SigninClient& client, std::string_view ticket);

// What the refresh exchange gives: a new access token and the rotated refresh token. Either may
// be empty here; the record rules judge the refresh token afterwards.
struct RefreshedSession {
    std::string token;
    std::string refresh_token;
};

// POST PLATFORM_BASE + "/api/auth/refresh" with the body {"refreshToken":refresh_token} and no
// Authorization header. The reply must be an object whose "token" and "refreshToken" are JSON
// strings; anything else is BadReply. A request that fails before any reply arrives, or a refresh
// token that is not UTF-8 text, is Unavailable. Blocking; any thread.
std::expected<RefreshedSession, NetError> refresh_session(const SigninClient& client, std::string_view refresh_token);

// POST PLATFORM_BASE + "/api/auth/logout" with the body {"everywhere":true,"refreshToken":...}
// and no Authorization header. Whatever happens is ignored: the call returns as soon as the
// reply's status has arrived (its body is never read) or the request failed or timed out.
// Blocking; any thread.
void post_logout(const SigninClient& client, std::string_view refresh_token);

} // namespace signin
