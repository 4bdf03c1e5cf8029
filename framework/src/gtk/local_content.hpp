// Local content: the context's embedded asset set, served under a private URI scheme.
#pragma once

#include "app_core.hpp"

#include <string>
#include <string_view>

namespace framework::detail {

// The scheme of local content. A page under it counts as local content for the access check.
inline constexpr std::string_view kLocalScheme = "app";

// The address of a local-content path ("/index.html" -> "app://localhost/index.html").
std::string local_content_url(std::string_view path);

// Registers the scheme on `context`, serving the assets of `app` (decompressed, with their mime
// type); any path the set does not list fails with a not-found error. Main thread, once.
void register_local_content(AppCore& app, WebKitWebContext* context);

} // namespace framework::detail
