// Serves the embedded asset set under the private scheme. No content-security policy is added:
// the asset is sent as it was embedded.
#include "local_content.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

namespace framework::detail {

namespace {

void fail_not_found(WebKitURISchemeRequest* request)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_local_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* app = static_cast<AppCore*>(data);
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    std::string path = raw_path && *raw_path ? raw_path : "/";
    // The root stands for the index page, as a web server would serve it.
    if (path == "/")
        path = "/index.html";
    const EmbeddedAsset* asset = app->context.assets.find(path);
    if (!asset) {
        fail_not_found(request);
        return;
    }
    auto bytes = AssetSet::decompress(*asset, path);
    if (!bytes) {
        fail_not_found(request);
        return;
    }
    auto* owned = new std::vector<unsigned char>(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    std::string mime(asset->mime_type.empty() ? std::string_view("application/octet-stream") : asset->mime_type);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    // The content type also as a header, so that fetch() of a local path sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

} // namespace

std::string local_content_url(std::string_view path)
{
    std::string url(kLocalScheme);
    url += "://localhost";
    if (path.empty() || path.front() != '/')
        url += '/';
    url += path;
    return url;
}

void register_local_content(AppCore& app, WebKitWebContext* context)
{
    std::string scheme(kLocalScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_local_request, &app, nullptr);
    // Secure, so pages of it are a secure context like the HTTPS pages of the platform.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

} // namespace framework::detail
