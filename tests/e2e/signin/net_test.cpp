// The platform calls against the fake platform over verified HTTPS, inside the test world.

#include "platform_control.hpp"
#include "temp_dir.hpp"

#include "signin/net.hpp"
#include "signin/store.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using signin::NetError;

// Exactly 16 bytes long (2 + 10 + 4), the shortest ticket the client accepts. The fifteen_bytes
// row in TICKET_CASES drops its last letter to fall just below that limit.
constexpr std::string_view TICKET_16 = "T-0123456789abcd";

// Base of the scripted tests. GoogleTest builds a new fixture object for each test and each
// parameter row, so every test has its own client and no connection kept by one client carries
// over into the next test.
class PlatformTest : public testing::Test {
protected:
    // The tests assert exact request counts, or that there were no requests at all, so each one
    // has to start from a reset platform.
    void SetUp() override { m_platform.reset(); }

    signin_test::PlatformControl m_platform;
    signin::ClientHandle m_client = signin::build_signin_client();
};

// The 16-byte ticket when `error` is empty, that error otherwise.
template <typename Outcome>
void expect_ticket_or(const Outcome& ticket, std::optional<NetError> error)
{
    // A failed ASSERT returns only from this helper, not from the calling test. The ASSERT in each
    // branch keeps error() from being read from an accepted ticket, and the value from being read
    // from a failed one.
    if (error) {
        ASSERT_FALSE(ticket.has_value());
        EXPECT_EQ(ticket.error(), *error);
    } else {
        ASSERT_TRUE(ticket.has_value());
        EXPECT_EQ(*ticket, TICKET_16);
    }
}

// ---- Status mapping -------------------------------------------------------------------------

struct StatusCase {
    std::string_view name;
    int status;
    // A JSON string here stands for raw reply text rather than a quoted JSON string. BodySize
    // relies on the same rule when it scripts a whole JSON object as one string and expects its
    // ticket to be read.
    json body;
    // Options for the scripted reply beyond status and body. The tables below use headers, drop,
    // delay_ms and body_delay_ms; an empty object asks for none of them.
    json extra;
    std::optional<NetError> error; // none: the ticket is accepted
};

// The status is judged before the body. Any 2xx leads to the body, which must then hold a ticket
// or the result is BadReply. 401 and 403 give Refused, and the other statuses here give
// Unavailable, even where the body holds a valid ticket, as in the 400 and 500 rows. 199, 299 and
// 302 probe just outside and at the edges of the 2xx range. In the drop row the scripted 200 has
// no effect, because the connection ends before a reply.
const StatusCase STATUS_CASES[] = {
    { "ok_200", 200, { { "ticket", TICKET_16 } }, json::object(), std::nullopt },
    { "created_201", 201, { { "ticket", TICKET_16 } }, json::object(), std::nullopt },
    { "edge_299", 299, { { "ticket", TICKET_16 } }, json::object(), std::nullopt },
    { "no_content_204", 204, "", json::object(), NetError::BadReply },
    { "empty_body_200", 200, "", json::object(), NetError::BadReply },
    { "not_json_200", 200, "ticket=T-0123456789abcd", json::object(), NetError::BadReply },
    { "unauthorized_with_json_401", 401, { { "ticket", TICKET_16 } }, json::object(), NetError::Refused },
    { "forbidden_403", 403, "no", json::object(), NetError::Refused },
    { "bad_request_400", 400, { { "ticket", TICKET_16 } }, json::object(), NetError::Unavailable },
    { "not_found_404", 404, "", json::object(), NetError::Unavailable },
    { "server_error_500", 500, { { "ticket", TICKET_16 } }, json::object(), NetError::Unavailable },
    { "unavailable_503", 503, "", json::object(), NetError::Unavailable },
    { "informational_199", 199, "", json::object(), NetError::Unavailable },
    { "redirect_302_not_followed", 302, { { "ticket", TICKET_16 } },
        { { "headers", { { "Location", "https://www.kovra.example/api/sso/ticket2" } } } }, NetError::Unavailable },
    { "redirect_307_not_followed", 307, "", { { "headers", { { "Location", "/api/sso/ticket" } } } }, NetError::Unavailable },
    { "connection_dropped", 200, "", { { "drop", true } }, NetError::Unavailable },
};

class StatusMapping : public PlatformTest, public testing::WithParamInterface<StatusCase> { };

TEST_P(StatusMapping, MapsTheReply)
{
    // The reply must be scripted before the call, since post_ticket blocks until it has an
    // outcome.
    m_platform.reply("/api/sso/ticket", GetParam().status, GetParam().body, GetParam().extra);
    const auto ticket = signin::post_ticket(*m_client, "access-token");
    expect_ticket_or(ticket, GetParam().error);
    // Exactly one request: a redirect is never followed, nothing is retried.
    EXPECT_EQ(m_platform.requests().size(), 1u);
}

// Row names become part of the test names. GoogleTest allows only letters, digits and underscores
// there and requires them to be unique within the suite, so a new row's name must follow both
// rules.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusMapping, testing::ValuesIn(STATUS_CASES),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// ---- Required reply fields ------------------------------------------------------------------

struct TicketCase {
    std::string_view name;
    json body;
    // Holds the expected text rather than a flag, so that an accepted ticket is also checked for
    // being passed on byte for byte.
    std::optional<std::string> ticket; // none: BadReply
};

// Each rejected row fails for one reason. The number has 19 digits, so it would pass a length
// check on its text and is refused for its type. The spaced ticket is 1 + 6 + 1 + 6 + 2 = 16 bytes
// only with its blanks counted, so trimming it would make it too short. The array must be spelled
// json::array, because nlohmann/json reads a brace list of string-keyed pairs as an object.
const TicketCase TICKET_CASES[] = {
    { "sixteen_bytes", { { "ticket", TICKET_16 } }, std::string(TICKET_16) },
    { "fifteen_bytes", { { "ticket", "T-0123456789abc" } }, std::nullopt },
    { "sixteen_bytes_kept_unchanged", { { "ticket", " spaced ticket  " } }, " spaced ticket  " },
    { "number", { { "ticket", 1234567890123456789 } }, std::nullopt },
    { "missing", { { "other", TICKET_16 } }, std::nullopt },
    { "null", { { "ticket", nullptr } }, std::nullopt },
    { "array_reply", json::array({ TICKET_16 }), std::nullopt },
    { "string_reply", "\"T-0123456789abcd\"", std::nullopt },
    { "extra_fields_ignored", { { "ticket", TICKET_16 }, { "expires", 60 } }, std::string(TICKET_16) },
};

class TicketReply : public PlatformTest, public testing::WithParamInterface<TicketCase> { };

TEST_P(TicketReply, NeedsAStringTicketOfSixteenBytes)
{
    // The status is fixed at 200, so a failure can come only from the body, and BadReply is the
    // one error expected.
    m_platform.reply("/api/sso/ticket", 200, GetParam().body);
    const auto ticket = signin::post_ticket(*m_client, "access-token");
    if (GetParam().ticket) {
        ASSERT_TRUE(ticket.has_value());
        EXPECT_EQ(*ticket, *GetParam().ticket);
    } else {
        ASSERT_FALSE(ticket.has_value());
        EXPECT_EQ(ticket.error(), NetError::BadReply);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, TicketReply, testing::ValuesIn(TICKET_CASES),
    [](const testing::TestParamInfo<TicketCase>& info) { return std::string(info.param.name); });

struct SessionCase {
    std::string_view name;
    json body;
    bool accepted;
};

// The valid reply that the session rows are derived from. SESSION_CASES copies it during static
// initialisation, which runs in order of definition within a file, so this must stay above that
// table.
const json FULL_SESSION = { { "user", { { "id", "u-1" }, { "name", "N" } } }, { "token", "access" }, { "refreshToken", "refresh" } };

json session_with(const std::string& pointer, const json& value)
{
    // Works on a copy, so the shared FULL_SESSION stays intact for the other rows.
    json body = FULL_SESSION;
    // The pointer can reach nested members: "/user/id" changes only the id, while "/user" replaces
    // the whole object. A path that does not exist is created rather than reported, so a mistyped
    // pointer would leave the session valid and add a stray member.
    body[json::json_pointer(pointer)] = value;
    return body;
}

json session_without(const std::string& key)
{
    json body = FULL_SESSION;
    // erase takes a plain top-level key, not a pointer like session_with does, and does nothing
    // when the key is absent.
    body.erase(key);
    return body;
}

// The fields are not held to the same rule: both tokens may be empty strings, but an empty user id
// is refused. A null token counts as badly as a missing one, and a complete session wrapped in an
// array is still refused.
const SessionCase SESSION_CASES[] = {
    { "full", FULL_SESSION, true },
    { "empty_token_accepted", session_with("/token", ""), true },
    { "empty_refresh_token_accepted", session_with("/refreshToken", ""), true },
    { "empty_user_id", session_with("/user/id", ""), false },
    { "numeric_user_id", session_with("/user/id", 7), false },
    { "user_not_object", session_with("/user", "u-1"), false },
    { "missing_user", session_without("user"), false },
    { "missing_token", session_without("token"), false },
    { "missing_refresh_token", session_without("refreshToken"), false },
    { "numeric_refresh_token", session_with("/refreshToken", 5), false },
    { "null_token", session_with("/token", nullptr), false },
    { "array_reply", json::array({ FULL_SESSION }), false },
};

class ClientSessionReply : public PlatformTest, public testing::WithParamInterface<SessionCase> { };

TEST_P(ClientSessionReply, NeedsUserIdTokenAndRefreshToken)
{
    m_platform.reply("/api/sso/client-session", 200, GetParam().body);
    const auto session = signin::post_client_session(*m_client, TICKET_16);
    // Once this holds, the branch below follows the row's accepted flag. The scripted body is
    // therefore indexed only for rows that contain all three fields; a const json must not be
    // indexed with a missing key.
    ASSERT_EQ(session.has_value(), GetParam().accepted);
    if (session) {
        EXPECT_EQ(session->user_id, GetParam().body["user"]["id"]);
        EXPECT_EQ(session->token, GetParam().body["token"]);
        EXPECT_EQ(session->refresh_token, GetParam().body["refreshToken"]);
    } else {
        EXPECT_EQ(session.error(), NetError::BadReply);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, ClientSessionReply, testing::ValuesIn(SESSION_CASES),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

struct RefreshCase {
    std::string_view name;
    int status;
    json body;
    // None means the refresh succeeds and both strings come back exactly as scripted.
    std::optional<NetError> error;
};

// Unlike a ticket, neither string has a minimum length here, and even empty ones pass; only
// presence and type count. The 401 row carries a complete body to show that the status still wins
// over it.
const RefreshCase REFRESH_CASES[] = {
    { "rotated", 200, { { "token", "new-access" }, { "refreshToken", "new-refresh-token-0001" } }, std::nullopt },
    { "empty_strings_pass", 200, { { "token", "" }, { "refreshToken", "" } }, std::nullopt },
    { "missing_refresh_token", 200, { { "token", "a" } }, NetError::BadReply },
    { "numeric_refresh_token", 200, { { "token", "a" }, { "refreshToken", 12345678901234567 } }, NetError::BadReply },
    { "missing_token", 200, { { "refreshToken", "r" } }, NetError::BadReply },
    { "not_an_object", 200, json::array({ "a", "r" }), NetError::BadReply },
    { "unauthorized", 401, { { "token", "a" }, { "refreshToken", "r" } }, NetError::Refused },
    { "server_error", 500, "", NetError::Unavailable },
};

class RefreshReply : public PlatformTest, public testing::WithParamInterface<RefreshCase> { };

TEST_P(RefreshReply, NeedsTwoStrings)
{
    m_platform.reply("/api/auth/refresh", GetParam().status, GetParam().body);
    const auto refreshed = signin::refresh_session(*m_client, "stored-refresh-token");
    if (GetParam().error) {
        ASSERT_FALSE(refreshed.has_value());
        EXPECT_EQ(refreshed.error(), *GetParam().error);
    } else {
        ASSERT_TRUE(refreshed.has_value());
        // Reached only for rows without an error, and those rows have both keys, which indexing
        // the const body requires.
        EXPECT_EQ(refreshed->token, GetParam().body["token"]);
        EXPECT_EQ(refreshed->refresh_token, GetParam().body["refreshToken"]);
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, RefreshReply, testing::ValuesIn(REFRESH_CASES),
    [](const testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// ---- What the server received ---------------------------------------------------------------

void expect_common_headers(const json& request)
{
    EXPECT_EQ(request["scheme"], "https");
    EXPECT_EQ(request["host"], "www.kovra.example");
    EXPECT_EQ(request["method"], "POST");
    // An empty query shows that no token or ticket is placed in the URL.
    EXPECT_EQ(request["query"], "");
    // The recorded header names are looked up in lower case. Headers that must be absent are
    // tested with contains below, because indexing a const json with a missing key is not allowed.
    EXPECT_EQ(request["headers"]["user-agent"], "KovraDesktop-Signin/0.1.0");
    EXPECT_EQ(request["headers"]["content-type"], "application/json");
    EXPECT_EQ(request["headers"]["accept"], "*/*");
    // Some HTTP clients add "Expect: 100-continue" to larger bodies. The logout test passes
    // through here with a body of more than 4096 bytes, so this covers that case too.
    EXPECT_FALSE(request["headers"].contains("expect"));
    EXPECT_FALSE(request["headers"].contains("cookie"));
}

TEST_F(PlatformTest, TicketRequestCarriesBearerTokenAndPanel)
{
    m_platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } });
    // Blanks at both ends and a tab inside are legal in a header value and must survive, in
    // contrast to the control characters in BAD_HEADER_CASES.
    ASSERT_TRUE(signin::post_ticket(*m_client, "  access token\twith blanks ").has_value());
    const json requests = m_platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_common_headers(requests[0]);
    EXPECT_EQ(requests[0]["path"], "/api/sso/ticket");
    // Three spaces follow "Bearer": one separator and the two that belong to the token.
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer   access token\twith blanks ");
    // The body is compared as text, not as parsed JSON, so added whitespace or another key would
    // fail the test.
    EXPECT_EQ(requests[0]["body"], R"({"panel":"kito-desktop"})");
}

TEST_F(PlatformTest, ClientSessionRequestCarriesTheTicketOnly)
{
    m_platform.reply("/api/sso/client-session", 200, FULL_SESSION);
    // The quote and the backslash need JSON escaping, which the expected body shows as \" and \\.
    // The blanks around the ticket must arrive untrimmed.
    ASSERT_TRUE(signin::post_client_session(*m_client, " T-0123456789abcd\"\\ ").has_value());
    const json requests = m_platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_common_headers(requests[0]);
    EXPECT_EQ(requests[0]["path"], "/api/sso/client-session");
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    EXPECT_EQ(requests[0]["body"], R"({"ticket":" T-0123456789abcd\"\\ "})");
}

TEST_F(PlatformTest, RefreshRequestCarriesTheRefreshToken)
{
    m_platform.reply("/api/auth/refresh", 200, { { "token", "a" }, { "refreshToken", "r" } });
    // The characters +, / and = would change under URL encoding; the expected body shows them
    // unaltered.
    ASSERT_TRUE(signin::refresh_session(*m_client, "abcdefghijklmnop+/=").has_value());
    const json requests = m_platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_common_headers(requests[0]);
    EXPECT_EQ(requests[0]["path"], "/api/auth/refresh");
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    EXPECT_EQ(requests[0]["body"], R"({"refreshToken":"abcdefghijklmnop+/="})");
}

TEST_F(PlatformTest, LogoutBodyHasBothKeysInByteOrder)
{
    // A 500 is scripted on purpose: the test checks only what was sent, and post_logout gives it
    // no outcome to check.
    m_platform.reply("/api/auth/logout", 500, "ignored");
    signin::post_logout(*m_client, std::string(4096, 'r'));
    const json requests = m_platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    expect_common_headers(requests[0]);
    EXPECT_EQ(requests[0]["path"], "/api/auth/logout");
    EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
    // "everywhere" sorts before "refreshToken", the order in which nlohmann/json writes its
    // default objects. The comparison is exact, so it also proves that the long token is not cut.
    EXPECT_EQ(requests[0]["body"], R"({"everywhere":true,"refreshToken":")" + std::string(4096, 'r') + "\"}");
}

TEST_F(PlatformTest, LogoutIgnoresEveryOutcome)
{
    // The connection drops without a reply. The call must still return normally, and the count of
    // one shows that it did not try again.
    m_platform.reply("/api/auth/logout", 200, "", { { "drop", true } });
    signin::post_logout(*m_client, "abcdefghijklmnop");
    EXPECT_EQ(m_platform.requests().size(), 1u);
}

// An operation's second request may go out on the first one's connection; when that connection
// drops before the reply, the request is not sent again.
TEST_F(PlatformTest, RequestOnAKeptConnectionIsNeverSentTwice)
{
    // Both replies are scripted before the first call, so nothing but the client's own two
    // requests happens between them.
    m_platform.reply("/api/auth/refresh", 200, { { "token", "a" }, { "refreshToken", "r" } });
    m_platform.reply("/api/sso/ticket", 200, "", { { "drop", true } });
    ASSERT_TRUE(signin::refresh_session(*m_client, "abcdefghijklmnop").has_value());
    const auto ticket = signin::post_ticket(*m_client, "a");
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
    const json requests = m_platform.requests();
    // One refresh and one ticket request make two; a resend after the drop would make three. The
    // ASSERT also guards the indexing below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0]["path"], "/api/auth/refresh");
    EXPECT_EQ(requests[1]["path"], "/api/sso/ticket");
}

struct HeaderCase {
    std::string_view name;
    std::string_view token;
};

// Every token here is refused as a header value, including the last, which is well-formed UTF-8
// but lies outside ASCII. The NUL row needs its explicit length of 7 (3 + 1 + 3): built from the
// literal alone, the view would end at the NUL and hold the harmless "abc".
constexpr HeaderCase BAD_HEADER_CASES[] = {
    { "line_feed", "abc\ndef" },
    { "carriage_return", "abc\rdef" },
    { "crlf_header_injection", "abc\r\nX-Injected: 1" },
    { "nul", std::string_view("abc\0def", 7) },
    { "delete", "abc\x7f" },
    { "escape", "abc\x1b" },
    { "high_byte", "abc\xc3\xa9" },
};

class BadHeaderValue : public PlatformTest, public testing::WithParamInterface<HeaderCase> { };

TEST_P(BadHeaderValue, IsNeverSent)
{
    // A good reply is ready, so if the token did go out the call would succeed and the test would
    // fail.
    m_platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } });
    const auto ticket = signin::post_ticket(*m_client, GetParam().token);
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
    EXPECT_TRUE(m_platform.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Tokens, BadHeaderValue, testing::ValuesIn(BAD_HEADER_CASES),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformTest, TicketThatIsNotUtf8IsNeverSent)
{
    // The byte 0xFF never occurs in UTF-8, so this ticket cannot be written as JSON text. It is 16
    // bytes long, so its length is not what stops it.
    const auto session = signin::post_client_session(*m_client, "T-0123456789abc\xff");
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), NetError::Unavailable);
    // This is the decisive check: an unscripted path answers 404, which also maps to Unavailable,
    // so the error alone would not show that nothing was sent.
    EXPECT_TRUE(m_platform.requests().empty());
}

// ---- Reply size and trust --------------------------------------------------------------------

struct BodySizeCase {
    std::string_view name;
    std::size_t bytes;
    std::optional<NetError> error;
};

// The limit is inclusive: 1 << 20 = 1048576 bytes are read, and 1048577 are refused. The larger
// body is still valid JSON with a valid ticket, so only its size can be the cause.
const BodySizeCase BODY_SIZE_CASES[] = {
    { "one_mebibyte_read", 1 << 20, std::nullopt },
    { "one_byte_more_refused", (1 << 20) + 1, NetError::BadReply },
};

class BodySize : public PlatformTest, public testing::WithParamInterface<BodySizeCase> { };

TEST_P(BodySize, IsReadUpToOneMebibyte)
{
    const std::string start = R"({"ticket":")" + std::string(TICKET_16) + R"(","pad":")";
    // The 2 stands for the closing quote and brace. The start is 36 bytes, so for 1048576 bytes
    // the padding is 1048576 - 36 - 2 = 1048538. GetParam().bytes must be at least 38, or the
    // unsigned subtraction wraps round.
    const std::string body = start + std::string(GetParam().bytes - start.size() - 2, 'p') + "\"}";
    ASSERT_EQ(body.size(), GetParam().bytes);
    m_platform.reply("/api/sso/ticket", 200, body);
    const auto ticket = signin::post_ticket(*m_client, "access-token");
    expect_ticket_or(ticket, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodySize, testing::ValuesIn(BODY_SIZE_CASES),
    [](const testing::TestParamInfo<BodySizeCase>& info) { return std::string(info.param.name); });

// Points a host name at another of the world's addresses in the world's own hosts file, or with
// no address leaves every line that names it out, so that it resolves nowhere, for as long as it
// lives.
class HostsOverride {
public:
    HostsOverride(const std::string& host, const std::string& address)
    {
        std::ifstream in("/etc/hosts");
        // The whole file must be in memory before write() truncates it, both to build the new text
        // and to restore the old one later.
        m_saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The added line goes ahead of the saved text, so it comes before any entry the file
        // already has for the host.
        write(address.empty() ? without(m_saved, host) : address + "\t" + host + "\n" + m_saved);
    }
    // Puts back the saved text as a whole, so any other change made to the file meanwhile is lost.
    // The file is shared by everything in this world, so two overrides must not overlap unless
    // they are strictly nested.
    ~HostsOverride() { write(m_saved); }

private:
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next host lookup can read it.
    static void write(const std::string& text) { std::ofstream("/etc/hosts", std::ios::trunc) << text; }

    static std::string without(const std::string& hosts, const std::string& host)
    {
        std::istringstream lines(hosts);
        std::string out, line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word;
            bool names_host = false;
            // Compares whole words and stops at the first one starting with '#', so a host named
            // only in a comment does not count. The address is compared as well, which is harmless
            // for a host name.
            while (words >> word && !word.starts_with('#'))
                names_host = names_host || word == host;
            if (!names_host)
                out += line + "\n";
        }
        return out;
    }

    std::string m_saved;
};

// A platform the client must not or cannot reach: nothing is sent, and the answer is Unavailable.
struct UnreachableCase {
    std::string_view name;
    std::string address; // where the world's hosts file points the platform host; empty: nowhere
};

const UnreachableCase UNREACHABLE_CASES[] = {
    // 127.0.0.7 serves a certificate from a CA that the system's trusted roots do not hold.
    { "CertificateOfAnotherCa", "127.0.0.7" },
    { "HostThatResolvesNowhere", "" },
};

class UnreachablePlatform : public PlatformTest, public testing::WithParamInterface<UnreachableCase> { };

TEST_P(UnreachablePlatform, IsUnavailable)
{
    // As a local object this restores the hosts file on every way out of the test, including the
    // early return of a failed ASSERT.
    HostsOverride hosts("www.kovra.example", GetParam().address);
    m_platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } });
    const auto ticket = signin::post_ticket(*m_client, "access-token");
    ASSERT_FALSE(ticket.has_value());
    EXPECT_EQ(ticket.error(), NetError::Unavailable);
    // An untrusted certificate ends the TLS handshake before any HTTP request is written, so the
    // bearer token never leaves the client.
    EXPECT_TRUE(m_platform.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, UnreachablePlatform, testing::ValuesIn(UNREACHABLE_CASES),
    [](const testing::TestParamInfo<UnreachableCase>& info) { return std::string(info.param.name); });

// ---- Time-outs, descriptors and the device lock -----------------------------------------------

// The 8 s total time-out bounds the request up to the reply's headers, and then, counted afresh,
// the reading of its body. A reply outside 2xx is mapped by its status; its body is never awaited.
struct TimeOutCase {
    std::string_view name;
    int status;
    int delay_ms;      // before the reply's headers
    int body_delay_ms; // between the first body byte and the rest
    std::optional<NetError> error;
    // The elapsed time must lie in [at_least, below). The lower bound shows that the client waited
    // as long as it should, the upper one that it stopped when it should.
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds below;
};

// Upper bounds below the scripted delay prove that the client gave up by itself: under 9000 ms
// against 9500, and under 8800 ms against 9000. In the third row 4500 + 4500 = 9000 ms exceeds 8 s
// in total but passes, since each phase has its own count. A late body gives BadReply, not
// Unavailable, because a 2xx status had already arrived.
const TimeOutCase TIME_OUT_CASES[] = {
    { "headers_later_than_the_time_out", 200, 9500, 0, NetError::Unavailable, 7900ms, 9000ms },
    { "body_later_than_the_time_out", 200, 0, 9000, NetError::BadReply, 7900ms, 8800ms },
    { "headers_and_body_each_within_it", 200, 4500, 4500, std::nullopt, 8900ms, 12000ms },
    { "error_status_body_not_awaited", 500, 0, 9000, NetError::Unavailable, 0ms, 2000ms },
    { "refusal_body_not_awaited", 401, 0, 9000, NetError::Refused, 0ms, 2000ms },
};

class TimeOut : public PlatformTest, public testing::WithParamInterface<TimeOutCase> { };

TEST_P(TimeOut, BoundsHeadersAndBodySeparately)
{
    const auto& c = GetParam();
    m_platform.reply("/api/auth/refresh", c.status, { { "token", "a" }, { "refreshToken", "r" } },
        { { "delay_ms", c.delay_ms }, { "body_delay_ms", c.body_delay_ms } });
    // Started after the script is in place, so that control traffic is not measured; the steady
    // clock is not affected by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const auto refreshed = signin::refresh_session(*m_client, "abcdefghijklmnop");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (c.error) {
        ASSERT_FALSE(refreshed.has_value());
        EXPECT_EQ(refreshed.error(), *c.error);
    } else {
        ASSERT_TRUE(refreshed.has_value());
        EXPECT_EQ(refreshed->refresh_token, "r");
    }
    EXPECT_GE(elapsed, c.at_least);
    EXPECT_LT(elapsed, c.below);
}

INSTANTIATE_TEST_SUITE_P(Replies, TimeOut, testing::ValuesIn(TIME_OUT_CASES),
    [](const testing::TestParamInfo<TimeOutCase>& info) { return std::string(info.param.name); });

// Whether every network socket this process has open is close-on-exec; counts the sockets seen.
// Only IPv4 and IPv6 sockets count: they carry the connection and its tokens. The HTTP library's
// internal wake-up socket pair (AF_UNIX) is its own affair; the shell closes every descriptor
// above standard error in the programs it starts.
bool sockets_close_on_exec(int& sockets)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may be closed between the listing and this call, so the error is collected
        // and the entry skipped instead of an exception being thrown.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (error || !target.native().starts_with("socket:"))
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        socklen_t length = sizeof domain;
        // SO_DOMAIN tells the address family, which the "socket:" link does not show. A failed
        // call is treated like a foreign family and skipped.
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || (domain != AF_INET && domain != AF_INET6))
            continue;
        const int flags = fcntl(fd, F_GETFD);
        if (flags < 0)
            continue; // closed meanwhile
        // Counts sightings, not distinct sockets: one connection is counted again on each scan.
        // Callers need the count because a scan that sees no socket also returns true.
        ++sockets;
        if (!(flags & FD_CLOEXEC))
            return false;
    }
    return true;
}

TEST_F(PlatformTest, SocketsOfARequestAreCloseOnExec)
{
    // The 800 ms delay holds the connection open across many scans made about 5 ms apart.
    m_platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } }, { { "delay_ms", 800 } });
    std::atomic<bool> done = false;
    // The request blocks, so it runs on its own thread while this one scans. EXPECT rather than an
    // early return ensures that done is set even on failure; otherwise the loop below might never
    // end.
    std::thread request([&] {
        EXPECT_TRUE(signin::post_ticket(*m_client, "access-token").has_value());
        done = true;
    });
    int sockets = 0;
    bool all_close_on_exec = true;
    while (!done && all_close_on_exec) {
        all_close_on_exec = sockets_close_on_exec(sockets);
        std::this_thread::sleep_for(5ms);
    }
    // Must come before any check that could leave the test: destroying a thread that is still
    // joinable terminates the process.
    request.join();
    EXPECT_TRUE(all_close_on_exec);
    EXPECT_GT(sockets, 0) << "no socket was seen while the request was in flight";
}

TEST_F(PlatformTest, SlowRequestKeepsTheHeldDeviceLockFresh)
{
    // A request slower than the lock's refresh period: the lock, dated back past the staleness
    // limit, is fresh again by the time the reply has come, without any help from the request.
    signin_test::TempDir temp;
    auto lock = signin::acquire_device_lock(temp.path(), 100ms);
    ASSERT_TRUE(lock.has_value());
    // Sets both the access and the modification time 25 s back.
    const timespec old_time[2] = { { time(nullptr) - 25, 0 }, { time(nullptr) - 25, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, lock->path().c_str(), old_time, 0), 0);
    // 6 s is long enough for a refresh to fall due, yet below the 8 s time-out, so the request
    // itself still succeeds.
    m_platform.reply("/api/sso/ticket", 200, { { "ticket", TICKET_16 } }, { { "delay_ms", 6000 } });
    EXPECT_TRUE(signin::post_ticket(*m_client, "access-token").has_value());
    struct stat st {};
    ASSERT_EQ(stat(lock->path().c_str(), &st), 0);
    // Without a refresh the file would be about 25 + 6 = 31 s old by now. At most 6 s is allowed,
    // so the time must have been renewed while the request was waiting.
    EXPECT_GE(st.st_mtim.tv_sec, time(nullptr) - 6);
}

// A platform host that cannot be trusted or found is tested above, with the hosts file changed.
TEST(PlatformClient, UnscriptedClientSessionIsUnavailable)
{
    // The fake platform answers an unscripted sign-in path with 404.
    const auto client = signin::build_signin_client();
    // A 404 is outside 2xx and is neither 401 nor 403, so it gives Unavailable here just as the
    // not_found_404 row expects for the ticket path.
    const auto session = signin::post_client_session(*client, TICKET_16);
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), NetError::Unavailable);
}

} // namespace
