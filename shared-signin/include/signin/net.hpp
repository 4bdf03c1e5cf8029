#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace signin {

// "https://" + the platform host, no trailing slash.
extern const std::string_view PLATFORM_BASE;

enum class NetError { Refused, Unavailable, BadReply };

// The blocking HTTPS client of one sign-in operation (libcurl underneath). Any thread, but one
// operation at a time; it follows no redirects, so a body is never re-sent elsewhere.
class SigninClient;
using ClientHandle = std::shared_ptr<SigninClient>;

// User agent "KovraDesktop-Signin/0.1.0", 4 s connect and 8 s total time-outs; when that cannot be
// built, a client with the HTTP library's defaults (30 s total time-out).
ClientHandle build_signin_client();

struct HttpReply {
    long status = 0;
    std::string body;
    bool body_complete = true; // false when reading the body failed or timed out
};

// Maps a reply: 401/403 Refused first; 2xx parsed as JSON (BadReply when empty or not JSON);
// anything else Unavailable.
std::expected<nlohmann::json, NetError> read_json_reply(const HttpReply& reply);

struct ClientSession {
    std::string user_id;
    std::string token;
    std::string refresh_token;
};

// POST /api/sso/ticket with "Authorization: Bearer <access>"; the ticket (>= 16 bytes).
std::expected<std::string, NetError> post_ticket(const SigninClient& client, std::string_view access_token);
// POST /api/sso/client-session {"ticket":...}.
std::expected<ClientSession, NetError> post_client_session(const SigninClient& client, std::string_view ticket);

struct RefreshedSession {
    std::string token;
    std::string refresh_token;
};
// POST /api/auth/refresh {"refreshToken":...}.
std::expected<RefreshedSession, NetError> refresh_session(const SigninClient& client, std::string_view refresh_token);
// POST /api/auth/logout {"everywhere":true,"refreshToken":...}; the outcome is not read.
void post_logout(const SigninClient& client, std::string_view refresh_token);

} // namespace signin
