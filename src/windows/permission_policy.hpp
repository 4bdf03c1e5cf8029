#pragma once

#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace shell {

// The kinds of permission request the main webview tells apart.
enum class PermissionKind { Geolocation, UserMedia, Other };

// Whether a permission request is granted: only geolocation and user-media requests, and only
// while the webview's top-level address (`current_address`, none when it has none) parses and
// has exactly the host `allowed_host` (none grants nothing). Scheme and port are not compared.
// Pure; any thread.
bool permission_allowed(std::optional<std::string_view> current_address,
                        std::optional<std::string_view> allowed_host, PermissionKind kind);

// The host the permission policy admits: the host of `start_address` as the URL parser gives
// it, or none when it does not parse or has no host. Pure; any thread.
std::optional<std::string> permission_host(std::string_view start_address);

// Connects the permission policy to the webview's "permission-request" signal. Every request is
// then answered (allowed or denied) by the policy, and WebKit's own handling never runs. The
// connection keeps its own copy of `allowed_host` for the life of the webview. Main thread.
void connect_permission_request(WebKitWebView* webview, std::optional<std::string> allowed_host);

} // namespace shell
