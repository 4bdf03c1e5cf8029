/*
 * Answers a web view's permission requests by comparing hosts. The host is taken once from the
 * start address and handed to the signal connection as a C string; each request then reads the
 * view's current address, sorts the request into a kind and asks one pure function for the
 * verdict. No host, or a page without a usable address, leads to a denial.
 */
#include "windows/permission_policy.hpp"

#include <cwrap/gunique.hpp>
#include <framework/main_loop.hpp>
#include <framework/url.hpp>

#include <webkit2/webkit2.h>

namespace shell {

namespace {

PermissionKind kind_of(WebKitPermissionRequest* request)
{
    GType type = G_OBJECT_TYPE(request);
    if (g_type_is_a(type, webkit_geolocation_permission_request_get_type()))
        return PermissionKind::Geolocation;
    if (g_type_is_a(type, webkit_user_media_permission_request_get_type()))
        return PermissionKind::UserMedia;
    return PermissionKind::Other;
}

gboolean on_permission_request(WebKitWebView* webview, WebKitPermissionRequest* request, gpointer data)
{
    // Read anew for each request, so the verdict follows the view after it navigates.
    const char* uri = webkit_web_view_get_uri(webview);
    const auto* allowed_host = static_cast<const char*>(data);
    std::optional<std::string_view> current;
    if (uri)
        current = uri;
    std::optional<std::string_view> host;
    if (allowed_host)
        host = allowed_host;
    if (permission_allowed(current, host, kind_of(request)))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    // Handled either way, so WebKit's default (which would deny or prompt) never runs.
    return TRUE;
}

void free_host(gpointer data, GClosure*) { g_free(data); }

} // namespace

bool permission_allowed(std::optional<std::string_view> current_address,
                        std::optional<std::string_view> allowed_host, PermissionKind kind)
{
    if (!current_address)
        return false;
    auto url = framework::Url::parse(*current_address);
    if (!url)
        return false;
    auto host = url->host();
    // Whole hosts are compared: with allowed host kovra.example, a page on a.kovra.example is
    // refused.
    if (!host || !allowed_host || *host != *allowed_host)
        return false;
    return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

std::optional<std::string> permission_host(std::string_view start_address)
{
    auto url = framework::Url::parse(start_address);
    if (!url || !url->host())
        return std::nullopt;
    return std::string(*url->host());
}

void connect_permission_request(WebKitWebView* webview, std::optional<std::string> allowed_host)
{
    FRAMEWORK_ASSERT_MAIN_THREAD();
    // The copy passes to the signal's closure, which frees it through free_host when the closure
    // goes away. Without a host the data is null, which g_free accepts and the handler reads as no
    // allowed host.
    cwrap::GUnique<gchar> copy(allowed_host ? g_strndup(allowed_host->data(), allowed_host->size()) : nullptr);
    g_signal_connect_data(webview, "permission-request", G_CALLBACK(on_permission_request), copy.release(), free_host,
                          static_cast<GConnectFlags>(0));
}

} // namespace shell
