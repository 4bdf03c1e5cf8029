#pragma once

#include <map>
#include <string>
#include <string_view>

namespace test_support {

// The outcome of one plain libcurl request. `curl_code` is 0 (CURLE_OK) when a reply arrived; then
// `status` is its HTTP status. `error` holds libcurl's message otherwise. Header names are
// lower-cased; a repeated header keeps its last value.
struct HttpReply {
    int curl_code = 0;
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;
    std::string error;
};

// Makes one request with libcurl (OpenSSL, the system CA bundle, certificate and name checks on,
// redirects not followed, 10 s time-out), blocking the calling thread. `headers` are "Name: value"
// lines' parts. Any thread.
HttpReply http_request(std::string_view method, const std::string& url, const std::string& body = {},
                       const std::map<std::string, std::string>& headers = {});

}  // namespace test_support
