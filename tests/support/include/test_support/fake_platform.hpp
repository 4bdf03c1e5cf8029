#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace test_support {

// One request the fake platform received on port 80 or 443. Header names are lower-cased.
struct RecordedRequest {
    std::string host;
    std::string scheme;
    std::string method;
    std::string path;
    std::string query;
    std::map<std::string, std::string> headers;
    std::string body;
};

// A scripted reply (see tests/world/README.md for how several replies for one path are chosen).
struct ScriptedReply {
    std::string method = "GET";
    std::string path;
    int status = 200;
    // A string is sent as it is (text/plain unless headers say otherwise); any other JSON value
    // (object, array, number...) is sent as JSON. Null sends no body.
    nlohmann::json body = nullptr;
    std::map<std::string, std::string> headers;
    int delay_ms = 0;
    // Empty: every host.
    std::string host;
    // Empty: used until reset.
    std::optional<int> times;
    // True: the connection is closed without any reply.
    bool drop = false;
};

// A page served at a path (GET), for one host or (empty host) all.
struct Page {
    std::string path;
    std::string body;
    std::string host;
    std::string content_type = "text/html; charset=utf-8";
    std::map<std::string, std::string> headers;
};

// A reply to POST `path` with `status`; a string body is sent as text, any other JSON value as
// JSON.
ScriptedReply post_reply(std::string path, int status, nlohmann::json body);

// A client of the fake platform's control interface (FAKE_PLATFORM_CONTROL, else
// http://127.0.0.1:8999). Each call is one blocking HTTP request to the control port from the
// calling thread; any thread may use its own object. Calls throw std::runtime_error when the
// control interface cannot be reached or refuses the request, so a test fails with the reason.
class FakePlatform {
public:
    FakePlatform();
    explicit FakePlatform(std::string control_url);

    // Forgets scripted replies, pages, recorded requests and reports.
    void reset();
    void script_reply(const ScriptedReply& reply);
    void serve_page(const Page& page);
    // Serves the HTML `body` at `path`, for `host` or (empty) every host.
    void serve_page(std::string path, std::string body, std::string host = "");

    // Everything received on 80 and 443 since the last reset, in order.
    std::vector<RecordedRequest> requests();
    // The bodies posted to /_report (parsed JSON; a body that is not JSON comes as a string).
    std::vector<nlohmann::json> reports();

    // Polls until a report satisfies `match` (the first such is returned) or `timeout` passes
    // (nothing returned). Runs the default main context meanwhile, like wait_until.
    std::optional<nlohmann::json> wait_for_report(const std::function<bool(const nlohmann::json&)>& match,
                                                  std::chrono::milliseconds timeout);
    // The same for the first request whose path equals `path`.
    std::optional<RecordedRequest> wait_for_request(std::string_view path, std::chrono::milliseconds timeout);
    // The requests received so far whose path equals `path`, in order.
    std::vector<RecordedRequest> requests_to(std::string_view path);

private:
    std::string call(const char* method, std::string_view path, const nlohmann::json* body);

    std::string m_control_url;
};

}  // namespace test_support
