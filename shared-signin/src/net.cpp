#include "signin/net.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <lorvane/build_settings.hpp>

#include <libsoup/soup.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace signin {

const std::string_view PLATFORM_BASE = build_settings::PLATFORM_BASE;

namespace {

// Makes `context` the calling thread's default for as long as the guard lives, so that everything
// libsoup and GIO start meanwhile reports to it and nothing reaches another thread's loop.
class ThreadDefault {
public:
    explicit ThreadDefault(GMainContext* context)
        : m_context(context)
    {
        g_main_context_push_thread_default(m_context);
    }
    ~ThreadDefault() { g_main_context_pop_thread_default(m_context); }
    ThreadDefault(const ThreadDefault&) = delete;
    ThreadDefault& operator=(const ThreadDefault&) = delete;

private:
    GMainContext* m_context;
};

} // namespace

class SigninClient {
public:
    struct Settings {
        std::optional<std::string> user_agent;
        unsigned connect_timeout_ms = 0; // 0: none of our own
        unsigned total_timeout_ms = 0;   // up to the reply's headers, and again for its body
    };

    // The session lives in a main context of its own, which no loop runs: a request iterates it on
    // the calling thread until the request is over. Null when libsoup cannot make the session.
    static std::shared_ptr<const SigninClient> create(Settings settings)
    {
        cwrap::GUnique<GMainContext> context(g_main_context_new());
        cwrap::GRef<SoupSession> session;
        {
            ThreadDefault on_this_thread(context.get());
            session = cwrap::GRef<SoupSession>::adopt(settings.user_agent
                    ? soup_session_new_with_options("user-agent", settings.user_agent->c_str(), nullptr)
                    : soup_session_new());
        }
        if (!session)
            return nullptr;
        // The reply's body is the platform's JSON as sent: no Accept-Encoding is offered, so the
        // 1 MiB limit counts the bytes on the wire.
        soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
        return std::shared_ptr<const SigninClient>(
            new SigninClient(std::move(settings), std::move(context), std::move(session)));
    }

    ~SigninClient()
    {
        // Closing the session's connections may leave work for its context; run it here, so that
        // nothing of this client outlives it.
        ThreadDefault on_this_thread(m_context.get());
        soup_session_abort(m_session.get());
        m_session.reset();
        while (g_main_context_iteration(m_context.get(), FALSE)) { }
    }

    SigninClient(const SigninClient&) = delete;
    SigninClient& operator=(const SigninClient&) = delete;

    const Settings& settings() const { return m_settings; }
    SoupSession* session() const { return m_session.get(); }
    GMainContext* context() const { return m_context.get(); }

    // Held for the whole of a request: one request at a time runs on the client's context.
    std::mutex& request_mutex() const { return m_mutex; }

private:
    SigninClient(Settings settings, cwrap::GUnique<GMainContext> context, cwrap::GRef<SoupSession> session)
        : m_settings(std::move(settings))
        , m_context(std::move(context))
        , m_session(std::move(session))
    {
    }

    Settings m_settings;
    cwrap::GUnique<GMainContext> m_context;
    cwrap::GRef<SoupSession> m_session;
    mutable std::mutex m_mutex;
};

namespace {

constexpr std::string_view USER_AGENT = "KovraDesktop-Signin/0.1.0";
constexpr unsigned CONNECT_TIMEOUT_MS = 4000;
constexpr unsigned TOTAL_TIMEOUT_MS = 8000;
constexpr unsigned FALLBACK_TOTAL_TIMEOUT_MS = 30000;
// No reply of the sign-in API comes near this; a larger body counts as unread.
constexpr std::size_t MAX_BODY_BYTES = 1 << 20;
constexpr gsize READ_CHUNK_BYTES = 16 * 1024;

// A time-out on the request's context that cancels the request when it fires.
class Deadline {
public:
    Deadline() = default;
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() { stop(); }

    // (Re)starts the count: after `ms` milliseconds `cancellable` is cancelled.
    void start(GMainContext* context, unsigned ms, GCancellable* cancellable)
    {
        stop();
        m_cancellable = cancellable;
        m_source.reset(g_timeout_source_new(ms));
        g_source_set_callback(m_source.get(), on_timeout, this, nullptr);
        g_source_attach(m_source.get(), context);
    }

    void stop()
    {
        if (!m_source)
            return;
        g_source_destroy(m_source.get());
        m_source.reset();
    }

private:
    static gboolean on_timeout(gpointer data)
    {
        auto* self = static_cast<Deadline*>(data);
        g_cancellable_cancel(self->m_cancellable);
        self->m_source.reset();
        return G_SOURCE_REMOVE;
    }

    cwrap::GUnique<GSource> m_source;
    GCancellable* m_cancellable = nullptr;
};

// One request in flight: what the callbacks report back to the loop in send().
struct Exchange {
    GMainContext* context = nullptr;
    GCancellable* cancellable = nullptr;
    Deadline connect_deadline;
    bool restarted = false;
    bool pending = false;
    cwrap::GRef<GInputStream> stream;
    cwrap::GUnique<GBytes> chunk;

    // Runs the context until the callback of the operation just started has come.
    void wait()
    {
        pending = true;
        while (pending)
            g_main_context_iteration(context, TRUE);
    }
};

// The connection (TCP and TLS) is up: the connect time-out no longer applies.
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data)
{
    if (event == G_SOCKET_CLIENT_COMPLETE)
        static_cast<Exchange*>(data)->connect_deadline.stop();
}

// A reused connection needs no connecting: once the request is about to be written, the connect
// time-out no longer applies either.
void on_starting(SoupMessage*, gpointer data)
{
    static_cast<Exchange*>(data)->connect_deadline.stop();
}

// libsoup sends a request again when a kept connection closes before the reply; the platform may
// have received the first one, and a refresh or a ticket request must never go out twice. So a
// restarted request is cancelled: it ends as if no reply had come.
void on_restarted(SoupMessage*, gpointer data)
{
    auto* exchange = static_cast<Exchange*>(data);
    exchange->restarted = true;
    g_cancellable_cancel(exchange->cancellable);
}

// Why a step failed is never reported: no stream, or no chunk, is the failure the loop acts on.
void on_sent(GObject* session, GAsyncResult* result, gpointer data)
{
    auto* exchange = static_cast<Exchange*>(data);
    exchange->stream = cwrap::GRef<GInputStream>::adopt(soup_session_send_finish(SOUP_SESSION(session), result, nullptr));
    exchange->pending = false;
}

void on_read(GObject* stream, GAsyncResult* result, gpointer data)
{
    auto* exchange = static_cast<Exchange*>(data);
    exchange->chunk.reset(g_input_stream_read_bytes_finish(G_INPUT_STREAM(stream), result, nullptr));
    exchange->pending = false;
}

// Whether `value` may be sent as a header value: tab, space and visible ASCII only. Line breaks,
// NUL, other control bytes and bytes above 0x7E are refused, so a header can never be split.
bool is_valid_header_value(std::string_view value)
{
    for (const char ch : value) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte != '\t' && (byte < 0x20 || byte > 0x7E))
            return false;
    }
    return true;
}

// The compact request body; std::map orders the keys by byte. None when a text is not UTF-8.
std::optional<std::string> compact_body(const nlohmann::json& body)
{
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Whether a request reads its reply's body or stops at the status.
enum class ReplyUse { Body, StatusOnly };

// Reads a 2xx body into `reply`, within `budget_ms` from now. A body over MAX_BODY_BYTES, a read
// error and the time-out leave `body_complete` false.
void read_body(Exchange& exchange, SoupMessage* message, unsigned budget_ms, HttpReply& reply)
{
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
        && soup_message_headers_get_content_length(headers) > static_cast<goffset>(MAX_BODY_BYTES)) {
        reply.body_complete = false;
        return;
    }
    Deadline body_deadline;
    body_deadline.start(exchange.context, budget_ms, exchange.cancellable);
    for (;;) {
        g_input_stream_read_bytes_async(exchange.stream.get(), READ_CHUNK_BYTES, G_PRIORITY_DEFAULT,
                                        exchange.cancellable, on_read, &exchange);
        exchange.wait();
        if (!exchange.chunk) {
            reply.body_complete = false;
            return;
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(exchange.chunk.get(), &size));
        if (size == 0)
            return; // the end of the body
        if (reply.body.size() + size > MAX_BODY_BYTES) {
            reply.body_complete = false;
            return;
        }
        reply.body.append(data, size);
    }
}

// Sends one POST on the client's session and waits on the calling thread. Gives the reply (its
// status, and for ReplyUse::Body with a 2xx status its body), or none when no status arrived
// within the time-outs.
std::optional<HttpReply> send(const SigninClient& client, std::string_view path, const std::string& body,
                              std::string_view authorization, ReplyUse use)
{
    const std::string url = std::string(PLATFORM_BASE) + std::string(path);
    std::lock_guard serialised(client.request_mutex());
    ThreadDefault on_this_thread(client.context());

    auto message = cwrap::GRef<SoupMessage>::adopt(soup_message_new(SOUP_METHOD_POST, url.c_str()));
    if (!message)
        return std::nullopt;
    // A redirect is never followed, so a body that carries a token is never re-sent elsewhere.
    // The operation's next request may go out on this request's connection (libsoup keeps one
    // only for requests it may send again, hence IDEMPOTENT); on_restarted makes sure it never is.
    soup_message_add_flags(message.get(), static_cast<SoupMessageFlags>(SOUP_MESSAGE_NO_REDIRECT | SOUP_MESSAGE_IDEMPOTENT));
    // No HTTP authentication here: without this, libsoup would read a 401's whole body before
    // giving its status, in case it could retry with credentials.
    soup_message_disable_feature(message.get(), SOUP_TYPE_AUTH_MANAGER);
    SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
    soup_message_headers_replace(request_headers, "Accept", "*/*");
    if (!authorization.empty())
        soup_message_headers_replace(request_headers, "Authorization", std::string(authorization).c_str());
    cwrap::GUnique<GBytes> request_body(g_bytes_new(body.data(), body.size()));
    soup_message_set_request_body_from_bytes(message.get(), "application/json", request_body.get());

    auto cancellable = cwrap::GRef<GCancellable>::adopt(g_cancellable_new());
    Exchange exchange;
    exchange.context = client.context();
    exchange.cancellable = cancellable.get();
    const auto& settings = client.settings();
    if (settings.connect_timeout_ms > 0) {
        exchange.connect_deadline.start(exchange.context, settings.connect_timeout_ms, exchange.cancellable);
        g_signal_connect(message.get(), "network-event", G_CALLBACK(on_network_event), &exchange);
        g_signal_connect(message.get(), "starting", G_CALLBACK(on_starting), &exchange);
    }
    g_signal_connect(message.get(), "restarted", G_CALLBACK(on_restarted), &exchange);
    Deadline total_deadline;
    total_deadline.start(exchange.context, settings.total_timeout_ms, exchange.cancellable);

    soup_session_send_async(client.session(), message.get(), G_PRIORITY_DEFAULT, exchange.cancellable, on_sent,
                            &exchange);
    exchange.wait();
    exchange.connect_deadline.stop();
    total_deadline.stop();

    std::optional<HttpReply> reply;
    if (exchange.stream) {
        bool keep_connection = false;
        if (!exchange.restarted) {
            reply.emplace();
            reply->status = soup_message_get_status(message.get());
            if (use == ReplyUse::Body && reply->status >= 200 && reply->status <= 299) {
                read_body(exchange, message.get(), settings.total_timeout_ms, *reply);
                keep_connection = reply->body_complete;
            }
        }
        // Only a body read to its end leaves the connection fit for the operation's next request.
        // Otherwise what is left is dropped with the connection, not read: closing with the
        // request cancelled never waits for the server.
        if (!keep_connection)
            g_cancellable_cancel(exchange.cancellable);
        g_input_stream_close(exchange.stream.get(), exchange.cancellable, nullptr);
        exchange.stream.reset();
    }
    g_signal_handlers_disconnect_by_data(message.get(), &exchange);
    // The request's own leftovers (a connection being closed, a cancelled operation reporting
    // back) run now, while its objects are still alive.
    while (g_main_context_iteration(exchange.context, FALSE)) { }
    return reply;
}

// Sends one POST and maps its outcome: a request that ended before a status arrived is
// Unavailable; otherwise the reply goes through read_json_reply.
std::expected<nlohmann::json, NetError> post_json(
    const SigninClient& client, std::string_view path, const nlohmann::json& body, std::string_view authorization = {})
{
    const auto text = compact_body(body);
    if (!text)
        return std::unexpected(NetError::Unavailable);
    if (!authorization.empty() && !is_valid_header_value(authorization))
        return std::unexpected(NetError::Unavailable);
    const auto reply = send(client, path, *text, authorization, ReplyUse::Body);
    if (!reply)
        return std::unexpected(NetError::Unavailable);
    return read_json_reply(*reply);
}

const nlohmann::json* string_member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return nullptr;
    return &*it;
}

} // namespace

ClientHandle build_signin_client()
{
    if (auto client = SigninClient::create({ std::string(USER_AGENT), CONNECT_TIMEOUT_MS, TOTAL_TIMEOUT_MS }))
        return client;
    if (auto client = SigninClient::create({ std::nullopt, 0, FALLBACK_TOTAL_TIMEOUT_MS }))
        return client;
    // Even the plain session could not be made: nothing could be sent anyway.
    g_error("the sign-in HTTP client cannot be built");
}

std::expected<nlohmann::json, NetError> read_json_reply(const HttpReply& reply)
{
    if (reply.status == 401 || reply.status == 403)
        return std::unexpected(NetError::Refused);
    if (reply.status < 200 || reply.status > 299)
        return std::unexpected(NetError::Unavailable);
    if (!reply.body_complete || reply.body.empty())
        return std::unexpected(NetError::BadReply);
    auto value = nlohmann::json::parse(reply.body, nullptr, false);
    if (value.is_discarded())
        return std::unexpected(NetError::BadReply);
    return value;
}

std::expected<std::string, NetError> post_ticket(const SigninClient& client, std::string_view access_token)
{
    const std::string authorization = "Bearer " + std::string(access_token);
    const auto reply = post_json(client, "/api/sso/ticket", { { "panel", "kito-desktop" } }, authorization);
    if (!reply)
        return std::unexpected(reply.error());
    const auto* ticket = string_member(*reply, "ticket");
    if (!ticket || ticket->get_ref<const std::string&>().size() < 16)
        return std::unexpected(NetError::BadReply);
    return ticket->get<std::string>();
}

std::expected<ClientSession, NetError> post_client_session(const SigninClient& client, std::string_view ticket)
{
    const auto reply = post_json(client, "/api/sso/client-session", { { "ticket", std::string(ticket) } });
    if (!reply)
        return std::unexpected(reply.error());
    const auto* token = string_member(*reply, "token");
    const auto* refresh = string_member(*reply, "refreshToken");
    const auto user = reply->is_object() ? reply->find("user") : reply->end();
    const nlohmann::json* id = nullptr;
    if (reply->is_object() && user != reply->end())
        id = string_member(*user, "id");
    if (!token || !refresh || !id || id->get_ref<const std::string&>().empty())
        return std::unexpected(NetError::BadReply);
    return ClientSession { id->get<std::string>(), token->get<std::string>(), refresh->get<std::string>() };
}

std::expected<RefreshedSession, NetError> refresh_session(const SigninClient& client, std::string_view refresh_token)
{
    const auto reply = post_json(client, "/api/auth/refresh", { { "refreshToken", std::string(refresh_token) } });
    if (!reply)
        return std::unexpected(reply.error());
    const auto* token = string_member(*reply, "token");
    const auto* refresh = string_member(*reply, "refreshToken");
    if (!token || !refresh)
        return std::unexpected(NetError::BadReply);
    return RefreshedSession { token->get<std::string>(), refresh->get<std::string>() };
}

void post_logout(const SigninClient& client, std::string_view refresh_token)
{
    const nlohmann::json body = { { "everywhere", true }, { "refreshToken", std::string(refresh_token) } };
    const auto text = compact_body(body);
    if (!text)
        return;
    // The outcome is ignored, so the reply is never read: the request ends with its status.
    (void)send(client, "/api/auth/logout", *text, {}, ReplyUse::StatusOnly);
}

} // namespace signin
