#pragma once

// The deleter table's entries for WebKit's plain (reference-counted, non-GObject) types.

#include <cwrap/gunique.hpp>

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

} // namespace cwrap
