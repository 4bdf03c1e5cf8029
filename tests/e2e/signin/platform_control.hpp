#pragma once

// A small client of the fake platform's control interface (plain HTTP on FAKE_PLATFORM_CONTROL):
// scripts replies and reads back the requests the platform received.

#include <curl/curl.h>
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
    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
    }

    nlohmann::json call(const char* method, const std::string& path, const nlohmann::json& body)
    {
        CURL* curl = curl_easy_init();
        if (!curl)
            throw std::runtime_error("curl_easy_init failed");
        const std::string url = m_base + path;
        const std::string text = body.is_null() ? std::string() : body.dump();
        std::string reply;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
        if (!body.is_null())
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        const CURLcode code = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        if (code != CURLE_OK || status != 200)
            throw std::runtime_error("fake platform control " + path + " failed: " + reply);
        return nlohmann::json::parse(reply);
    }

    std::string m_base;
};

} // namespace signin_test
