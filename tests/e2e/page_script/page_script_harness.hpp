#pragma once

// A bare WebKit view (no shell, no framework) that carries the shell's real init script, with a
// recording stand-in for the framework's page API in front of it, for testing the page script on
// its own in real pages served by the fake platform.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace page_script_test {

using Json = nlohmann::json;

inline constexpr const char* kStart = "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16";

// How the stand-in page API behaves.
struct FakeApi {
    enum class Kind { Present, Missing, Throws };
    Kind kind = Kind::Present;
    // What tts_available answers: a JSON value it resolves with, or the string "reject" to
    // reject.
    Json available = true;
    // Delay before tts_available settles; 0 settles it at once.
    int available_delay_ms = 0;
};

// One webview in an offscreen window. Main thread only. Every wait spins the default main
// context with a deadline and fails the current test when the deadline passes.
class PageView {
public:
    // `start` is the panel address given to the init script; `copies` injects the script that
    // many times, to test the once-guards.
    PageView(const FakeApi& api, const std::string& start = kStart, int copies = 1);
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    WebKitWebView* view() const { return m_view; }

    // Loads `url` and waits until that load (or whatever replaced it) has finished.
    void load(const std::string& url);

    // Runs `script` in the page's main world and gives its result as JSON; the script's value
    // must be a string of JSON (wrap it in JSON.stringify). Fails the test on an exception.
    Json eval(const std::string& script);

    // Polls `script` until it evaluates to JSON true, or `timeout` passes; returns the last
    // answer's truth.
    bool wait_for(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Every address the view committed to, in order (main frame only).
    const std::vector<std::string>& commits() const { return m_commits; }
    bool loading() const { return m_loading; }

    // Waits until no load is in progress and none has started for `quiet`: used to show that a
    // page stays where it is, since "no navigation happens" has no event to wait for.
    void wait_until_settled(std::chrono::milliseconds quiet = std::chrono::milliseconds(600));

    // Messages the page's window received, by type, in order (recorded before the page script
    // sees them), and the calls the page script made to the page API.
    Json seen_types();
    Json calls();

    // Posts `message` (JSON) from the page to its own window, then waits until two later markers
    // have arrived, so that every effect of the message, including answers that the page script
    // posts after a settled probe, has been delivered.
    void post_and_settle(const Json& message);
    // The same for a message written as a JavaScript expression (for values JSON cannot carry,
    // such as NaN, or texts built with String.prototype.repeat).
    void post_script_and_settle(const std::string& message_expression);
    // Waits until everything posted so far has been handled, as post_and_settle does.
    void settle();

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::vector<std::string> m_commits;
    bool m_loading = false;
    std::chrono::steady_clock::time_point m_last_change;
    int m_markers = 0;
};

// The web context every view shares: ephemeral, so nothing is written under HOME.
WebKitWebContext* shared_context();

} // namespace page_script_test
