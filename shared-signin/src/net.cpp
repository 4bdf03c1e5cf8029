#include "signin/net.hpp"

#include "lock_keepalive.hpp"

#include <lorvane/build_settings.hpp>

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace signin {

const std::string_view PLATFORM_BASE = build_settings::PLATFORM_BASE;

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// What one request runs on: a transfer handle and the multi handle that drives it. The multi
// handle keeps the parsed certificate store and the transfer handle the TLS session, so the pair
// is kept whole: the next request on it resumes the TLS session instead of a full handshake.
// Each request still gets a connection of its own (see post_json).
struct TransferSlot {
    MultiHandle multi;
    CurlHandle easy;
};

namespace {

struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StoreHandle = std::unique_ptr<X509_STORE, StoreDeleter>;

// The trusted roots of libcurl's own default (its CA file and CA directory), parsed into a store
// of our own; null when the TLS library is not OpenSSL or the roots cannot be read, and libcurl
// then loads them itself. Parsing the system bundle costs tens of milliseconds, which libcurl
// would otherwise pay again for every connection.
StoreHandle load_default_roots()
{
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info || !info->ssl_version || std::string_view(info->ssl_version).substr(0, 8) != "OpenSSL/")
        return nullptr;
    CurlHandle probe(curl_easy_init());
    if (!probe)
        return nullptr;
    char* ca_file = nullptr;
    char* ca_path = nullptr;
    curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &ca_file);
    curl_easy_getinfo(probe.get(), CURLINFO_CAPATH, &ca_path);
    if (!ca_file && !ca_path)
        return nullptr;
    StoreHandle store(X509_STORE_new());
    if (!store)
        return nullptr;
    if (ca_file && X509_STORE_load_file(store.get(), ca_file) != 1)
        return nullptr;
    if (ca_path && X509_STORE_load_path(store.get(), ca_path) != 1)
        return nullptr;
    return store;
}

} // namespace

class SigninClient {
public:
    struct Settings {
        std::optional<std::string> user_agent;
        long connect_timeout_ms = 0; // 0: the HTTP library's own default
        long total_timeout_ms = 0;    // up to the reply's headers, and again for its body
    };

    explicit SigninClient(Settings settings)
        : m_settings(std::move(settings))
    {
    }

    const Settings& settings() const { return m_settings; }

    // The handles for one request: the ones a finished request left (its TLS session and the
    // certificate store are then reused, so an operation's second request costs no full
    // handshake), else new ones. Any thread; a slot serves one request at a time. Either handle is null on failure.
    TransferSlot take_slot() const
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_idle) {
                TransferSlot slot = std::move(*m_idle);
                m_idle.reset();
                curl_easy_reset(slot.easy.get());
                return slot;
            }
        }
        return TransferSlot { MultiHandle(curl_multi_init()), CurlHandle(curl_easy_init()) };
    }

    // The trusted roots for this client's connections, parsed on first use; null: let libcurl load
    // its defaults. Any thread.
    X509_STORE* roots() const
    {
        std::call_once(m_roots_once, [this] { m_roots = load_default_roots(); });
        return m_roots.get();
    }

    // Keeps `slot` for the next request, unless another is already kept.
    void give_back(TransferSlot slot) const
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle)
            m_idle.emplace(std::move(slot));
    }

private:
    Settings m_settings;
    mutable std::mutex m_mutex;
    mutable std::optional<TransferSlot> m_idle;
    mutable std::once_flag m_roots_once;
    mutable StoreHandle m_roots;
};

namespace {

constexpr std::string_view USER_AGENT = "KovraDesktop-Signin/0.1.0";
constexpr long CONNECT_TIMEOUT_MS = 4000;
constexpr long TOTAL_TIMEOUT_MS = 8000;
constexpr long FALLBACK_TOTAL_TIMEOUT_MS = 30000;
// No reply of the sign-in API comes near this; a larger body is cut off and counts as unread.
constexpr std::size_t MAX_BODY_BYTES = 1 << 20;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaders = std::unique_ptr<curl_slist, SlistDeleter>;

void global_init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Gives a connection's TLS context the client's parsed roots (the store is shared, not copied).
CURLcode on_ssl_context(CURL*, void* ssl_context, void* roots)
{
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_context), static_cast<X509_STORE*>(roots));
    return CURLE_OK;
}

// Verifies the platform against the client's parsed roots instead of letting libcurl parse its
// CA file and directory again; the verification itself is unchanged (peer and host name).
bool use_client_roots(CURL* curl, const SigninClient& client)
{
    X509_STORE* roots = client.roots();
    if (!roots)
        return true;
    return curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context) == CURLE_OK
        && curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, roots) == CURLE_OK;
}

// Applies the client's own settings to a transfer; false when the library refuses one. The total
// time-out is not handed to the library: perform() measures it twice, once up to the reply's
// headers and once more for its body.
bool apply_settings(CURL* curl, const SigninClient::Settings& settings)
{
    bool ok = true;
    if (settings.user_agent)
        ok = ok && curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent->c_str()) == CURLE_OK;
    if (settings.connect_timeout_ms > 0)
        ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms) == CURLE_OK;
    return ok;
}

// One transfer's state, shared with the library's callbacks.
struct Transfer {
    CURL* handle = nullptr;
    std::string body;
    // Set once the headers of the final (non-1xx) reply have arrived.
    bool headers_done = false;
};

// Notes the end of the final reply's headers. A reply outside 2xx is mapped by its status alone,
// so its body is never read: the transfer stops here.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200) {
            transfer->headers_done = true;
            if (status > 299)
                return 0;
        }
    }
    return bytes;
}

// The outcome of perform(): whether the transfer ran to its end without an error.
enum class Completion { Complete, Failed };

// Runs a configured transfer. The total time-out bounds the request up to the reply's headers,
// and then, counted afresh from the start of the body, the reading of the body.
Completion perform(CURLM* multi, Transfer& transfer, long total_timeout_ms)
{
    if (curl_multi_add_handle(multi, transfer.handle) != CURLM_OK)
        return Completion::Failed;

    using Clock = std::chrono::steady_clock;
    const auto budget = std::chrono::milliseconds(total_timeout_ms);
    auto deadline = Clock::now() + budget;
    bool reading_body = false;
    Completion completion = Completion::Failed;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (transfer.headers_done && !reading_body) {
            reading_body = true;
            deadline = Clock::now() + budget;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg == CURLMSG_DONE && message->data.result == CURLE_OK)
                    completion = Completion::Complete;
            }
            break;
        }
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0)
            break;
        const int wait_ms = static_cast<int>(std::min<std::int64_t>(remaining.count(), 1000));
        if (curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr) != CURLM_OK)
            break;
    }
    curl_multi_remove_handle(multi, transfer.handle);
    return completion;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* body = &static_cast<Transfer*>(user)->body;
    const size_t bytes = size * count;
    if (body->size() + bytes > MAX_BODY_BYTES)
        return 0; // makes the transfer fail: the body counts as unread
    body->append(data, bytes);
    return bytes;
}

// Every socket of a sign-in transfer is close-on-exec, so a program that the shell starts while a
// request is in flight never inherits the connection.
curl_socket_t on_open_socket(void*, curlsocktype, curl_sockaddr* address)
{
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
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

// Sends one POST and maps its outcome: a transfer that ended before a status arrived is
// Unavailable; otherwise the reply goes through read_json_reply.
std::expected<nlohmann::json, NetError> post_json(
    const SigninClient& client, std::string_view path, const nlohmann::json& body, std::string_view authorization = {})
{
    const auto text = compact_body(body);
    if (!text)
        return std::unexpected(NetError::Unavailable);
    std::string auth_header;
    if (!authorization.empty()) {
        if (!is_valid_header_value(authorization))
            return std::unexpected(NetError::Unavailable);
        auth_header = "Authorization: ";
        auth_header += authorization;
    }

    global_init();
    TransferSlot slot = client.take_slot();
    if (!slot.multi || !slot.easy)
        return std::unexpected(NetError::Unavailable);

    curl_slist* list = curl_slist_append(nullptr, "Content-Type: application/json");
    CurlHeaders headers(list);
    // curl would otherwise wait for "100 Continue" before sending a larger body.
    if (list)
        list = curl_slist_append(list, "Expect:");
    if (list && !auth_header.empty())
        list = curl_slist_append(list, auth_header.c_str());
    if (!list)
        return std::unexpected(NetError::Unavailable);

    const std::string url = std::string(PLATFORM_BASE) + std::string(path);
    CURL* handle = slot.easy.get();
    Transfer transfer;
    transfer.handle = handle;
    bool ok = apply_settings(handle, client.settings());
    ok = ok && curl_easy_setopt(handle, CURLOPT_URL, url.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    // A fresh connection for every request: on a reused connection that drops before the reply,
    // libcurl would send the POST again, and a ticket or a refresh must never go out twice.
    ok = ok && curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    ok = ok && use_client_roots(handle, client);
    ok = ok && curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, on_open_socket) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_POST, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text->size())) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_POSTFIELDS, text->c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok = ok && curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    if (!ok)
        return std::unexpected(NetError::Unavailable);

    detail::touch_held_locks();
    const Completion completion = perform(slot.multi.get(), transfer, client.settings().total_timeout_ms);
    if (!transfer.headers_done)
        return std::unexpected(NetError::Unavailable);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    HttpReply reply { status, std::move(transfer.body), completion == Completion::Complete };
    // Only handles whose transfer ran to its end are kept: one cut short holds a connection in an
    // unknown state.
    if (reply.body_complete)
        client.give_back(std::move(slot));
    return read_json_reply(reply);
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
    global_init();
    SigninClient::Settings settings { std::string(USER_AGENT), CONNECT_TIMEOUT_MS, TOTAL_TIMEOUT_MS };
    CurlHandle probe(curl_easy_init());
    if (!probe || !apply_settings(probe.get(), settings)
        || curl_easy_setopt(probe.get(), CURLOPT_TIMEOUT_MS, settings.total_timeout_ms) != CURLE_OK)
        settings = SigninClient::Settings { std::nullopt, 0, FALLBACK_TOTAL_TIMEOUT_MS };
    return std::make_shared<const SigninClient>(std::move(settings));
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
    (void)post_json(client, "/api/auth/logout", body);
}

} // namespace signin
