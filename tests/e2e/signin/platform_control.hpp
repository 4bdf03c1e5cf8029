#pragma once

// A small client of the fake platform's control interface (plain HTTP on FAKE_PLATFORM_CONTROL):
// scripts replies and reads back the requests the platform received.

#include <test_support/http.hpp>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace signin_test {

class PlatformControl {
public:
    PlatformControl()
    {
        const char* base = std::getenv("FAKE_PLATFORM_CONTROL");
        m_base = base && *base ? base : "http://127.0.0.1:8999";
    }

    void reset() { call("POST", "/_control/reset", nlohmann::json::object()); }

    // Scripts the reply to POST `path`; `body` is sent as JSON unless it is a string.
    void reply(const std::string& path, int status, const nlohmann::json& body, nlohmann::json extra = nlohmann::json::object())
    {
        extra["method"] = "POST";
        extra["path"] = path;
        extra["status"] = status;
        extra["body"] = body;
        call("POST", "/_control/reply", extra);
    }

    // Every request the platform received since the last reset, oldest first.
    nlohmann::json requests() { return call("GET", "/_control/requests", nullptr); }

private:
    nlohmann::json call(const char* method, const std::string& path, const nlohmann::json& body)
    {
        const std::string text = body.is_null() ? std::string() : body.dump();
        const auto reply = test_support::http_request(method, m_base + path, text,
                                                      { { "Content-Type", "application/json" } });
        if (reply.failed || reply.status != 200)
            throw std::runtime_error("fake platform control " + path + " failed: " + reply.error + reply.body);
        return nlohmann::json::parse(reply.body);
    }

    std::string m_base;
};

} // namespace signin_test
