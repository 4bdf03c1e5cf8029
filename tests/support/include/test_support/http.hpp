#pragma once

#include <map>
#include <string>
#include <string_view>

namespace test_support {

// The outcome of one plain request. `failed` is false when a reply arrived; then `status` is its
// HTTP status. `error` holds the HTTP library's message otherwise. Header names are lower-cased;
// a repeated header keeps its last value.
struct HttpReply {
    bool failed = false;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string error;
};

// Makes one request with libsoup (glib-networking, the system's trusted roots, certificate and name
// checks on, no proxy, redirects not followed, 10 s I/O time-out), blocking the calling thread.
// `headers` are "Name: value" lines' parts. Any thread.
HttpReply http_request(std::string_view method, const std::string& url, const std::string& body = {},
                       const std::map<std::string, std::string>& headers = {});

}  // namespace test_support
