/*
 * Drives a real WebKitGTK view from tests of the page script. A PageView injects a fake page API,
 * followed by one or more copies of the init script, into each top-level document at its start,
 * and then tracks the load events. Tests load a URL, post messages and read back what the fake
 * recorded, with every script result crossing from the page as JSON text. All waiting goes through
 * test_support::wait_until on conditions that GTK callbacks fulfil, so the main loop has to keep
 * running during those waits.
 */
#include "page_script_harness.hpp"

#include "windows/init_script.hpp"
#include "windows/page_script.hpp"

#include <test_support/wait.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace page_script_test {

namespace {

// The stand-in for the framework's page API. It records every call (with its arguments as JSON)
// in window.__calls, answers tts_available as configured and every other command with null, and
// records every window message's type in window.__seen before the page script sees it, so tests
// can tell when a message has been handled. Page errors and unhandled rejections are counted,
// to show that the page script never breaks the page.
std::string fake_api_script(const FakeApi& api)
{
    // Dumped into the script below as an object literal. The string "reject" in `available` makes
    // the promise fail; any other value is what it resolves to.
    Json config = {
        { "kind", api.kind == FakeApi::Kind::Present ? "present" : api.kind == FakeApi::Kind::Missing ? "missing" : "throws" },
        { "available", api.available },
        { "delay", api.available_delay_ms },
    };
    return "(function () {\n"
           "  const config = " + config.dump() + ";\n" + R"JS(
  window.__calls = [];
  window.__seen = [];
  window.__errors = 0;
  window.addEventListener("error", function () { window.__errors++; });
  window.addEventListener("unhandledrejection", function () { window.__errors++; });
  window.addEventListener("message", function (event) {
    const data = event.data;
    window.__seen.push({ type: data && typeof data === "object" ? data.type : null,
                         n: data && typeof data === "object" ? data.n : null,
                         origin: event.origin });
  });
  if (config.kind === "missing") return;
  window.__KOVRA__ = {
    invoke: function (name, args) {
      window.__calls.push({ name: name, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
      if (config.kind === "throws") throw new Error("page API broken");
      if (name !== "tts_available") return Promise.resolve(null);
      return new Promise(function (resolve, reject) {
        function settle() {
          if (config.available === "reject") reject("tts_available: refused");
          else resolve(config.available);
        }
        if (config.delay > 0) setTimeout(settle, config.delay);
        else settle();
      });
    },
  };
})();
)JS";
}

// Shared by eval and its callback. Once `done` is set, either `value` holds the script's string or
// `error` tells why there is none.
struct EvalState {
    bool done = false;
    std::optional<std::string> value;
    std::string error;
};

// Completes the asynchronous call started in eval. The finish call hands over a reference and the
// string conversion a new buffer, so both are released here.
void on_evaluated(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* state = static_cast<EvalState*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        state->error = error ? error->message : "evaluation failed";
        g_clear_error(&error);
    } else {
        if (jsc_value_is_string(value)) {
            char* text = jsc_value_to_string(value);
            state->value = text;
            g_free(text);
        } else {
            // Why every script passed to eval ends in JSON.stringify: any other type counts as an
            // error.
            state->error = "the script did not give a string";
        }
        g_object_unref(value);
    }
    // Set last, because the waiting side reads the other fields as soon as it sees this.
    state->done = true;
}

} // namespace

// Created on first use and kept for the rest of the process, so all views share one context. Being
// ephemeral, it writes no website data to disk.
WebKitWebContext* shared_context()
{
    static WebKitWebContext* context = webkit_web_context_new_ephemeral();
    return context;
}

// With `copies` above 1 the init script runs several times in the same document, after a single
// fake API. Joining everything into one user script fixes the order: the fake's recorders are in
// place before the page script starts.
PageView::PageView(const FakeApi& api, const std::string& start, int copies)
{
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string source = fake_api_script(api);
    std::string init = shell::build_init_script(start, "fa", shell::page_script_text());
    for (int i = 0; i < copies; ++i)
        source += init + "\n";
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The manager holds its own reference after the add.
    webkit_user_script_unref(script);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_context(),
                                          "user-content-manager", content, nullptr));
    g_object_unref(content);
    // A new widget has a floating reference. Sinking it gives this object a reference of its own,
    // so m_view stays valid until the destructor even after the window is destroyed.
    g_object_ref_sink(m_view);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    // An offscreen window lets the view be shown and laid out at 800 x 600 without appearing on
    // the display.
    m_window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_show_all(m_window);
    m_last_change = std::chrono::steady_clock::now();
}

PageView::~PageView()
{
    // Must come first: destroying the window can still cause load events, and the handler would
    // then write into an object that is going away.
    g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
    g_object_unref(m_view);
}

void PageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<PageView*>(data);
    // Every load event restarts the quiet period that wait_until_settled measures.
    self->m_last_change = std::chrono::steady_clock::now();
    if (event == WEBKIT_LOAD_STARTED)
        self->m_loading = true;
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        self->m_commits.emplace_back(uri ? uri : "");
    }
    if (event == WEBKIT_LOAD_FINISHED)
        self->m_loading = false;
}

void PageView::load(const std::string& url)
{
    // Waiting for a commit beyond this count keeps an earlier load from satisfying the wait: with
    // one commit already recorded, a second must arrive and then finish.
    std::size_t before = m_commits.size();
    webkit_web_view_load_uri(m_view, url.c_str());
    m_loading = true;
    bool finished = test_support::wait_until([&] { return m_commits.size() > before && !m_loading; },
                                             std::chrono::seconds(15));
    if (!finished)
        ADD_FAILURE() << "the load of " << url << " did not finish";
}

// Gives a null Json after recording a test failure, so callers can compare the result without
// checking first. The script must evaluate to a string of JSON.
Json PageView::eval(const std::string& script)
{
    EvalState state;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, on_evaluated, &state);
    bool done = test_support::wait_until([&] { return state.done; }, std::chrono::seconds(10));
    if (!done) {
        // The callback still points at `state`; keep the loop running until it has come.
        test_support::wait_until([&] { return state.done; }, std::chrono::seconds(30));
        ADD_FAILURE() << "evaluation did not finish: " << script;
        return nullptr;
    }
    if (!state.value) {
        ADD_FAILURE() << state.error << " in: " << script;
        return nullptr;
    }
    // Parses without exceptions: text that is not JSON gives a discarded value instead of
    // throwing.
    return Json::parse(*state.value, nullptr, false);
}

// Takes a JavaScript expression, not statements, since it is placed inside !!( ), which turns any
// result into true or false. It is evaluated afresh on each poll, so it should have no side
// effects.
bool PageView::wait_for(const std::string& script, std::chrono::milliseconds timeout)
{
    return test_support::wait_until([&] { return eval("JSON.stringify(!!(" + script + "))") == Json(true); },
                                    timeout, std::chrono::milliseconds(20));
}

// A page may start another load right after one finishes, so it must be idle for the whole `quiet`
// time and not just at one moment.
void PageView::wait_until_settled(std::chrono::milliseconds quiet)
{
    bool settled = test_support::wait_until(
        [&] { return !m_loading && std::chrono::steady_clock::now() - m_last_change >= quiet; },
        std::chrono::seconds(30));
    EXPECT_TRUE(settled) << "the page kept loading";
}

Json PageView::seen_types()
{
    return eval("JSON.stringify(window.__seen.map(function (s) { return s.type; }))");
}

Json PageView::calls()
{
    return eval("JSON.stringify(window.__calls)");
}

void PageView::settle()
{
    // Two rounds: a message handled in the first round may post an answer (a pong after a
    // settled probe) that is queued behind the first marker but in front of the second.
    for (int round = 0; round < 2; ++round) {
        // Numbers are not reused within a view, so a marker left in __seen by an earlier call
        // cannot end this wait.
        int n = ++m_markers;
        eval("window.postMessage({ type: 'test.marker', n: " + std::to_string(n) + " }, '*'); JSON.stringify(true)");
        bool arrived = wait_for("window.__seen.some(function (s) { return s.type === 'test.marker' && s.n === " +
                                std::to_string(n) + "; })");
        EXPECT_TRUE(arrived) << "marker " << n << " never arrived";
    }
}

void PageView::post_and_settle(const Json& message)
{
    post_script_and_settle(message.dump());
}

// Takes JavaScript source rather than a Json, so tests can also post values that JSON cannot
// express, such as undefined.
void PageView::post_script_and_settle(const std::string& message_expression)
{
    // postMessage only queues the message, so the settle that follows is what makes its effects
    // visible to the test.
    eval("window.postMessage(" + message_expression + ", '*'); JSON.stringify(true)");
    settle();
}

} // namespace page_script_test
