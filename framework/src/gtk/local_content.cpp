// Serves the embedded asset set under the private scheme. No content-security policy is added:
// the asset is sent as it was embedded.
#include "local_content.hpp"

#include "webkit_unique.hpp"

#include <cwrap/gref.hpp>
#include <cwrap/gunique.hpp>
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

namespace framework::detail {

namespace {

void fail_not_found(WebKitURISchemeRequest* request)
{
    cwrap::GUnique<GError> error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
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
    // The bytes go to GLib, which deletes them with the GBytes.
    auto owned = std::make_unique<std::vector<unsigned char>>(std::move(*bytes));
    const auto* start = owned->data();
    const auto size = owned->size();
    cwrap::GUnique<GBytes> body(g_bytes_new_with_free_func(
        start, size, [](gpointer p) { delete static_cast<std::vector<unsigned char>*>(p); }, owned.release()));
    auto stream = cwrap::GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(body.get()));
    std::string mime(asset->mime_type.empty() ? std::string_view("application/octet-stream") : asset->mime_type);
    auto response = cwrap::GRef<WebKitURISchemeResponse>::adopt(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(body.get()))));
    webkit_uri_scheme_response_set_content_type(response.get(), mime.c_str());
    // The content type also as a header, so that fetch() of a local path sees it. The response
    // takes the headers over.
    cwrap::GUnique<SoupMessageHeaders> headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_replace(headers.get(), "Content-Type", mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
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
