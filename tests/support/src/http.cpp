#include "test_support/http.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <libsoup/soup.h>

namespace test_support {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

struct ContextUnref {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};

void on_header(const char* name, const char* value, gpointer user)
{
    auto& headers = *static_cast<std::map<std::string, std::string>*>(user);
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    headers[key] = value;
}

}  // namespace

HttpReply http_request(std::string_view method, const std::string& url, const std::string& body,
                       const std::map<std::string, std::string>& headers)
{
    HttpReply reply;
    // A context of this call's own: the session and its connections never touch a loop of the
    // calling thread.
    std::unique_ptr<GMainContext, ContextUnref> context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    {
        ObjectPtr<SoupSession> session(soup_session_new_with_options("timeout", 10u, "proxy-resolver", nullptr,
                                                                     nullptr));
        soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
        const std::string method_text(method);
        ObjectPtr<SoupMessage> message(soup_message_new(method_text.c_str(), url.c_str()));
        if (!message) {
            reply.failed = true;
            reply.error = "invalid URL " + url;
        } else {
            soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
            SoupMessageHeaders* request_headers = soup_message_get_request_headers(message.get());
            std::string content_type;
            for (const auto& [name, value] : headers) {
                if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
                    content_type = value;
                else
                    soup_message_headers_replace(request_headers, name.c_str(), value.c_str());
            }
            if (!body.empty() || method_text == "POST" || method_text == "PUT" || method_text == "PATCH") {
                std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new(body.data(), body.size()));
                soup_message_set_request_body_from_bytes(
                    message.get(), content_type.empty() ? "application/x-www-form-urlencoded" : content_type.c_str(),
                    bytes.get());
            } else if (!content_type.empty()) {
                soup_message_headers_replace(request_headers, "Content-Type", content_type.c_str());
            }
            GError* error = nullptr;
            std::unique_ptr<GBytes, BytesUnref> received(
                soup_session_send_and_read(session.get(), message.get(), nullptr, &error));
            if (!received) {
                reply.failed = true;
                reply.error = error ? error->message : "request failed";
                if (error)
                    g_error_free(error);
            } else {
                reply.status = soup_message_get_status(message.get());
                gsize size = 0;
                const auto* data = static_cast<const char*>(g_bytes_get_data(received.get(), &size));
                reply.body.assign(data ? data : "", size);
                soup_message_headers_foreach(soup_message_get_response_headers(message.get()), on_header,
                                             &reply.headers);
            }
        }
        soup_session_abort(session.get());
    }
    while (g_main_context_iteration(context.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context.get());
    return reply;
}

}  // namespace test_support
