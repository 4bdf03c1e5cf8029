#include "test_support/fake_platform.hpp"

#include <cstdlib>
#include <stdexcept>

#include "test_support/http.hpp"
#include "test_support/wait.hpp"

namespace test_support {

namespace {

std::string default_control_url()
{
    const char* url = std::getenv("FAKE_PLATFORM_CONTROL");
    return url && *url ? url : "http://127.0.0.1:8999";
}

nlohmann::json to_json(const std::map<std::string, std::string>& map)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : map)
        object[name] = value;
    return object;
}

RecordedRequest request_from_json(const nlohmann::json& j)
{
    RecordedRequest r;
    r.host = j.value("host", "");
    r.scheme = j.value("scheme", "");
    r.method = j.value("method", "");
    r.path = j.value("path", "");
    r.query = j.value("query", "");
    r.body = j.value("body", "");
    if (j.contains("headers"))
        for (const auto& [name, value] : j["headers"].items())
            r.headers[name] = value.get<std::string>();
    return r;
}

}  // namespace

ScriptedReply post_reply(std::string path, int status, nlohmann::json body)
{
    ScriptedReply reply;
    reply.method = "POST";
    reply.path = std::move(path);
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

FakePlatform::FakePlatform() : m_control_url(default_control_url()) {}

FakePlatform::FakePlatform(std::string control_url) : m_control_url(std::move(control_url)) {}

std::string FakePlatform::call(const char* method, std::string_view path, const nlohmann::json* body)
{
    const std::string url = m_control_url + std::string(path);
    const HttpReply reply = http_request(method, url, body ? body->dump() : std::string(),
                                         {{"Content-Type", "application/json"}});
    if (reply.failed)
        throw std::runtime_error("fake platform control " + url + " unreachable: " + reply.error);
    if (reply.status != 200)
        throw std::runtime_error("fake platform control " + url + " answered " +
                                 std::to_string(reply.status) + ": " + reply.body);
    return reply.body;
}

void FakePlatform::reset()
{
    call("POST", "/_control/reset", nullptr);
}

void FakePlatform::script_reply(const ScriptedReply& reply)
{
    nlohmann::json j = {
        {"method", reply.method},   {"path", reply.path},         {"status", reply.status},
        {"body", reply.body},       {"headers", to_json(reply.headers)},
        {"delay_ms", reply.delay_ms}, {"drop", reply.drop},
    };
    if (!reply.host.empty())
        j["host"] = reply.host;
    if (reply.times)
        j["times"] = *reply.times;
    call("POST", "/_control/reply", &j);
}

void FakePlatform::serve_page(const Page& page)
{
    nlohmann::json j = {
        {"path", page.path},
        {"body", page.body},
        {"content_type", page.content_type},
        {"headers", to_json(page.headers)},
    };
    if (!page.host.empty())
        j["host"] = page.host;
    call("POST", "/_control/page", &j);
}

void FakePlatform::serve_page(std::string path, std::string body, std::string host)
{
    Page page;
    page.path = std::move(path);
    page.body = std::move(body);
    page.host = std::move(host);
    serve_page(page);
}

std::vector<RecordedRequest> FakePlatform::requests()
{
    const nlohmann::json list = nlohmann::json::parse(call("GET", "/_control/requests", nullptr));
    std::vector<RecordedRequest> result;
    for (const auto& item : list)
        result.push_back(request_from_json(item));
    return result;
}

std::vector<nlohmann::json> FakePlatform::reports()
{
    const nlohmann::json list = nlohmann::json::parse(call("GET", "/_control/reports", nullptr));
    return std::vector<nlohmann::json>(list.begin(), list.end());
}

std::optional<nlohmann::json> FakePlatform::wait_for_report(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds timeout)
{
    std::optional<nlohmann::json> found;
    wait_until(
        [&] {
            for (auto& report : reports()) {
                if (match(report)) {
                    found = std::move(report);
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(20));
    return found;
}

std::optional<RecordedRequest> FakePlatform::wait_for_request(std::string_view path,
                                                              std::chrono::milliseconds timeout)
{
    std::optional<RecordedRequest> found;
    wait_until(
        [&] {
            for (auto& request : requests()) {
                if (request.path == path) {
                    found = std::move(request);
                    return true;
                }
            }
            return false;
        },
        timeout, std::chrono::milliseconds(20));
    return found;
}

std::vector<RecordedRequest> FakePlatform::requests_to(std::string_view path)
{
    std::vector<RecordedRequest> out;
    for (auto& request : requests())
        if (request.path == path)
            out.push_back(std::move(request));
    return out;
}

}  // namespace test_support
