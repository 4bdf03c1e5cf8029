#pragma once

// The deleter table's entries for WebKit's plain (reference-counted, non-GObject) types, and for the
// libsoup headers WebKit takes with a response.

#include <cwrap/gunique.hpp>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace cwrap {

template <>
struct GUniqueDeleter<WebKitUserScript> {
    void operator()(WebKitUserScript* s) const { webkit_user_script_unref(s); }
};
template <>
struct GUniqueDeleter<WebKitScriptMessageReply> {
    void operator()(WebKitScriptMessageReply* r) const { webkit_script_message_reply_unref(r); }
};
template <>
struct GUniqueDeleter<SoupMessageHeaders> {
    void operator()(SoupMessageHeaders* h) const { soup_message_headers_unref(h); }
};

} // namespace cwrap
