// The shell's page script in real WebKit, in pages that the fake platform serves over verified
// HTTPS: which senders the speech bridge answers, what it passes to the speech commands, how its
// probe settles, and where the scope guard sends a stray page and how often. Runs inside the test
// world (one world for the whole executable; every case builds its own view and so its own
// session storage).
#include "page_script_harness.hpp"

#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using page_script_test::FakeApi;
using page_script_test::Json;
using page_script_test::kStart;
using page_script_test::PageView;
using namespace std::chrono_literals;

constexpr std::string_view kOrigin = "https://www.kovra.example";

std::string on_platform(std::string_view path_and_query)
{
    return std::string(kOrigin) + std::string(path_and_query);
}

Json speak_call(const std::string& text, const Json& lang, const Json& rate)
{
    return Json { { "name", "tts_speak" }, { "args", { { "text", text }, { "lang", lang }, { "rate", rate } } } };
}

const Json kAvailableCall = Json { { "name", "tts_available" }, { "args", Json::object() } };
const Json kStopCall = Json { { "name", "tts_stop" }, { "args", Json::object() } };

class PageScript : public testing::Test {
protected:
    void SetUp() override { m_platform.reset(); }

    // Serves `body` at `path` of `host` (every host when empty).
    void serve(std::string path, std::string body, std::string host = {},
               std::map<std::string, std::string> headers = {})
    {
        test_support::Page page;
        page.path = std::move(path);
        page.body = std::move(body);
        page.host = std::move(host);
        page.headers = std::move(headers);
        m_platform.serve_page(page);
    }

    test_support::FakePlatform m_platform;
};

// Whether the page counted an uncaught error or an unhandled rejection.
int page_errors(PageView& view)
{
    return view.eval("JSON.stringify(window.__errors)").get<int>();
}

int count_of(const Json& list, std::string_view value)
{
    int n = 0;
    for (const auto& item : list)
        n += item == Json(value) ? 1 : 0;
    return n;
}

// =============================================================================================
// Speech bridge: what a speak message from the page's own origin passes on.

struct SpeakCase {
    std::string_view name;
    // The message as a JavaScript expression.
    std::string message;
    // The tts_speak call that must follow, or null when nothing may be spoken.
    Json expected;
};

const std::string kA400(400, 'a');

const SpeakCase kSpeakCases[] = {
    { "defaults", "{ type: 'kovra.tts.speak', text: 'salam' }", speak_call("salam", "fa-IR", 1) },
    { "lang_and_rate_given", "{ type: 'kovra.tts.speak', text: 'hi', lang: 'en-US', rate: 1.5 }",
      speak_call("hi", "en-US", 1.5) },
    { "empty_lang_passed_on", "{ type: 'kovra.tts.speak', text: 'hi', lang: '' }", speak_call("hi", "", 1) },
    { "lang_not_a_string", "{ type: 'kovra.tts.speak', text: 'hi', lang: 7 }", speak_call("hi", "fa-IR", 1) },
    { "rate_two_kept", "{ type: 'kovra.tts.speak', text: 'hi', rate: 2 }", speak_call("hi", "fa-IR", 2) },
    { "small_rate_kept", "{ type: 'kovra.tts.speak', text: 'hi', rate: 0.01 }", speak_call("hi", "fa-IR", 0.01) },
    { "rate_zero", "{ type: 'kovra.tts.speak', text: 'hi', rate: 0 }", speak_call("hi", "fa-IR", 1) },
    { "rate_negative", "{ type: 'kovra.tts.speak', text: 'hi', rate: -1 }", speak_call("hi", "fa-IR", 1) },
    { "rate_above_two", "{ type: 'kovra.tts.speak', text: 'hi', rate: 2.5 }", speak_call("hi", "fa-IR", 1) },
    { "rate_as_string", "{ type: 'kovra.tts.speak', text: 'hi', rate: '1.5' }", speak_call("hi", "fa-IR", 1) },
    { "rate_nan", "{ type: 'kovra.tts.speak', text: 'hi', rate: NaN }", speak_call("hi", "fa-IR", 1) },
    { "rate_infinite", "{ type: 'kovra.tts.speak', text: 'hi', rate: Infinity }", speak_call("hi", "fa-IR", 1) },
    { "blanks_trimmed", "{ type: 'kovra.tts.speak', text: '  hi there \\n' }", speak_call("hi there", "fa-IR", 1) },
    { "blank_text", "{ type: 'kovra.tts.speak', text: '   \\n\\t ' }", nullptr },
    { "empty_text", "{ type: 'kovra.tts.speak', text: '' }", nullptr },
    { "text_missing", "{ type: 'kovra.tts.speak', lang: 'fa-IR' }", nullptr },
    { "text_not_a_string", "{ type: 'kovra.tts.speak', text: 42 }", nullptr },
    { "cut_to_400_units", "{ type: 'kovra.tts.speak', text: 'a'.repeat(401) }", speak_call(kA400, "fa-IR", 1) },
    // The cut comes first, the trim second: five blanks and 400 letters keep 395 letters.
    { "cut_before_trim", "{ type: 'kovra.tts.speak', text: ' '.repeat(5) + 'a'.repeat(400) }",
      speak_call(std::string(395, 'a'), "fa-IR", 1) },
    { "blank_after_cut", "{ type: 'kovra.tts.speak', text: ' '.repeat(400) + 'late' }", nullptr },
    // An emoji is two code units: whole when it ends at unit 400, dropped when the cut would
    // split it, so the text stays valid.
    { "emoji_ending_at_the_cut", "{ type: 'kovra.tts.speak', text: 'a'.repeat(398) + '\\u{1F600}' + 'b' }",
      speak_call(std::string(398, 'a') + "\xF0\x9F\x98\x80", "fa-IR", 1) },
    { "emoji_split_by_the_cut", "{ type: 'kovra.tts.speak', text: 'a'.repeat(399) + '\\u{1F600}' }",
      speak_call(std::string(399, 'a'), "fa-IR", 1) },
    { "persian_text", "{ type: 'kovra.tts.speak', text: '\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85', lang: 'fa-IR' }",
      speak_call("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85", "fa-IR", 1) },
};

class BridgeSpeak : public PageScript, public testing::WithParamInterface<SpeakCase> { };

TEST_P(BridgeSpeak, PassesTheCheckedMessageOn)
{
    const auto& c = GetParam();
    PageView view(FakeApi {});
    view.load(kStart);
    view.post_script_and_settle(c.message);

    Json expected = Json::array();
    if (!c.expected.is_null())
        expected = Json::array({ kAvailableCall, c.expected });
    // A text left out is dropped before the probe: nothing at all is asked.
    EXPECT_EQ(view.calls(), expected);
    EXPECT_EQ(page_errors(view), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BridgeSpeak, testing::ValuesIn(kSpeakCases),
                         [](const auto& info) { return std::string(info.param.name); });

// =============================================================================================
// Speech bridge: how the probe's outcome decides between native speech and the page's own.

struct ProbeCase {
    std::string_view name;
    FakeApi api;
    // The page API calls expected after a ping and a speak.
    Json calls;
    bool pong;
};

const ProbeCase kProbeCases[] = {
    { "available", FakeApi { FakeApi::Kind::Present, true, 0 },
      Json::array({ kAvailableCall, speak_call("x", "fa-IR", 1) }), true },
    { "truthy_answer", FakeApi { FakeApi::Kind::Present, 1, 0 },
      Json::array({ kAvailableCall, speak_call("x", "fa-IR", 1) }), true },
    { "unavailable", FakeApi { FakeApi::Kind::Present, false, 0 }, Json::array({ kAvailableCall }), false },
    { "falsy_answer", FakeApi { FakeApi::Kind::Present, 0, 0 }, Json::array({ kAvailableCall }), false },
    { "rejected", FakeApi { FakeApi::Kind::Present, "reject", 0 }, Json::array({ kAvailableCall }), false },
    { "api_throws", FakeApi { FakeApi::Kind::Throws, true, 0 }, Json::array({ kAvailableCall }), false },
    { "api_missing", FakeApi { FakeApi::Kind::Missing, true, 0 }, Json::array(), false },
};

class BridgeProbe : public PageScript, public testing::WithParamInterface<ProbeCase> { };

TEST_P(BridgeProbe, SpeaksAndAnswersOnlyWhenNativeSpeechIsThere)
{
    const auto& c = GetParam();
    PageView view(c.api);
    view.load(kStart);
    view.post_and_settle({ { "type", "kovra.tts.ping" } });
    view.post_and_settle({ { "type", "kovra.tts.speak" }, { "text", "x" } });
    // A second ping is answered from the settled probe, without asking again.
    view.post_and_settle({ { "type", "kovra.tts.ping" } });

    if (c.api.kind != FakeApi::Kind::Missing) {
        EXPECT_EQ(view.calls(), c.calls);
    }
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), c.pong ? 2 : 0);
    EXPECT_EQ(view.eval("JSON.stringify(window.__KOVRA_DESKTOP__ === true)"), Json(true));
    EXPECT_EQ(page_errors(view), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BridgeProbe, testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageScript, SpeakRightAfterAPingIsDroppedWhileTheProbeIsOpen)
{
    PageView view(FakeApi { FakeApi::Kind::Present, true, 400 });
    view.load(kStart);
    view.eval("window.postMessage({ type: 'kovra.tts.ping' }, '*');"
              "window.postMessage({ type: 'kovra.tts.speak', text: 'too early' }, '*'); JSON.stringify(true)");
    view.settle();
    EXPECT_EQ(view.calls(), Json::array({ kAvailableCall })) << "the open probe answers false at once";
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), 0);

    ASSERT_TRUE(view.wait_for("window.__seen.some(function (s) { return s.type === 'kovra.tts.pong'; })"))
        << "the ping is answered once the probe settles";
    view.post_and_settle({ { "type", "kovra.tts.speak" }, { "text", "in time" } });
    EXPECT_EQ(view.calls(), Json::array({ kAvailableCall, speak_call("in time", "fa-IR", 1) }));
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), 1);
}

TEST_F(PageScript, StopInvokesOnlyOnceSpeechIsKnownToBeThere)
{
    {
        PageView view(FakeApi {});
        view.load(kStart);
        view.post_and_settle({ { "type", "kovra.tts.stop" } });
        EXPECT_EQ(view.calls(), Json::array()) << "a stop before any probe asks nothing";
        view.post_and_settle({ { "type", "kovra.tts.ping" } });
        view.post_and_settle({ { "type", "kovra.tts.stop" } });
        EXPECT_EQ(view.calls(), Json::array({ kAvailableCall, kStopCall }));
    }
    {
        PageView view(FakeApi { FakeApi::Kind::Present, false, 0 });
        view.load(kStart);
        view.post_and_settle({ { "type", "kovra.tts.ping" } });
        view.post_and_settle({ { "type", "kovra.tts.stop" } });
        EXPECT_EQ(view.calls(), Json::array({ kAvailableCall })) << "no stop without native speech";
    }
}

TEST_F(PageScript, MessagesThatAreNotSpeechAreLeftAlone)
{
    PageView view(FakeApi {});
    view.load(kStart);
    for (const char* message : { "null", "'kovra.tts.speak'", "{ type: 5 }", "{ type: 'kovra.tts.other', text: 'x' }",
                                 "{ type: 'Kovra.tts.speak', text: 'x' }", "{ type: 'xkovra.tts.speak', text: 'x' }",
                                 "{ text: 'x' }", "[1, 2]", "0" })
        view.post_script_and_settle(message);
    EXPECT_EQ(view.calls(), Json::array());
    EXPECT_EQ(page_errors(view), 0);
}

TEST_F(PageScript, ScriptInjectedTwiceActsOnce)
{
    PageView view(FakeApi {}, kStart, 2);
    view.load(kStart);
    view.post_and_settle({ { "type", "kovra.tts.ping" } });
    view.post_and_settle({ { "type", "kovra.tts.speak" }, { "text", "once" } });
    EXPECT_EQ(view.calls(), Json::array({ kAvailableCall, speak_call("once", "fa-IR", 1) }));
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), 1);
}

// A page whose own origin is opaque (served sandboxed) trusts its own "null" messages, and the
// pong then goes to any origin, since "null" is no target origin.
TEST_F(PageScript, PageWithAnOpaqueOriginTrustsItself)
{
    serve("/app/sandboxed", "<!doctype html><title>sandboxed</title>", "www.kovra.example",
          { { "Content-Security-Policy", "sandbox allow-scripts" } });
    PageView view(FakeApi {});
    view.load(on_platform("/app/sandboxed"));
    ASSERT_EQ(view.eval("JSON.stringify([window.origin, window.location.origin])"),
              Json::array({ "null", "https://www.kovra.example" }));
    view.post_and_settle({ { "type", "kovra.tts.ping" } });
    view.post_and_settle({ { "type", "kovra.tts.speak" }, { "text", "own" } });
    EXPECT_EQ(view.calls(), Json::array({ kAvailableCall, speak_call("own", "fa-IR", 1) }));
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), 1);
}

// =============================================================================================
// Speech bridge: senders in sub-frames. Each frame posts a ping and a speak to its parent, keeps
// every message it receives, and reports that list to the fake platform when the test's marker
// arrives behind them.

constexpr const char* kFramePage = R"HTML(<!doctype html><meta charset="utf-8"><title>frame</title>
<script>
  const got = [];
  const name = new URLSearchParams(location.search).get("case");
  window.addEventListener("message", function (event) {
    const type = event.data && event.data.type;
    if (type === "test.marker") {
      fetch("/_report", { method: "POST", body: JSON.stringify({ frame: name, got: got }) });
    } else {
      got.push(type);
    }
  });
  parent.postMessage({ type: "kovra.tts.ping" }, "*");
  parent.postMessage({ type: "kovra.tts.speak", text: "from " + name }, "*");
</script>)HTML";

struct SenderCase {
    std::string_view name;
    std::string frame_origin;
    bool sandboxed;
    bool trusted;
};

const SenderCase kSenderCases[] = {
    { "same_origin", "https://www.kovra.example", false, true },
    { "platform_domain", "https://kovra.example", false, true },
    { "named_subdomain", "https://play.kovra.example", false, true },
    { "deep_subdomain", "https://a.b.kovra.example", false, true },
    { "foreign_host", "https://evil.test", false, false },
    // The sandbox makes the frame's origin "null" even on the page's own host.
    { "sandboxed_same_host", "https://www.kovra.example", true, false },
    { "sandboxed_subdomain", "https://a.b.kovra.example", true, false },
};

class BridgeSender : public PageScript, public testing::WithParamInterface<SenderCase> { };

TEST_P(BridgeSender, OnlyTrustedFramesAreAnswered)
{
    const auto& c = GetParam();
    serve("/frame", kFramePage);
    PageView view(FakeApi {});
    view.load(kStart);

    std::string name(c.name);
    std::string src = c.frame_origin + "/frame?case=" + name;
    view.eval("(function () { const f = document.createElement('iframe');" +
              std::string(c.sandboxed ? "f.setAttribute('sandbox', 'allow-scripts');" : "") + "f.src = " +
              Json(src).dump() + "; document.body.appendChild(f); })(); JSON.stringify(true)");
    ASSERT_TRUE(view.wait_for("window.__seen.some(function (s) { return s.type === 'kovra.tts.speak'; })", 15s))
        << "the frame's messages never arrived";
    view.settle();

    // Behind any pong: a marker that makes the frame report what it received.
    view.eval("window.frames[0].postMessage({ type: 'test.marker' }, '*'); JSON.stringify(true)");
    auto report = m_platform.wait_for_report(
        [&](const Json& r) { return r.is_object() && r.value("frame", "") == name; }, 10s);
    ASSERT_TRUE(report.has_value()) << "the frame did not report";

    if (c.trusted) {
        EXPECT_EQ(view.calls(), Json::array({ kAvailableCall, speak_call("from " + name, "fa-IR", 1) }));
        EXPECT_EQ((*report)["got"], Json::array({ "kovra.tts.pong" })) << "the pong goes to the sender";
    } else {
        EXPECT_EQ(view.calls(), Json::array());
        EXPECT_EQ((*report)["got"], Json::array());
    }
    EXPECT_EQ(count_of(view.seen_types(), "kovra.tts.pong"), 0) << "the top window is not the sender";
    EXPECT_EQ(page_errors(view), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, BridgeSender, testing::ValuesIn(kSenderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// =============================================================================================
// Scope guard: the published decision, which reads nothing but its arguments.

struct DecisionCase {
    std::string_view name;
    std::string start;
    std::string here;
    std::string referrer;
    std::string expected;
};

const std::string kS = kStart;

const DecisionCase kDecisionCases[] = {
    { "launcher_root", kS, "https://www.kovra.example/", "", kS },
    { "launcher_without_slash", kS, "https://www.kovra.example", "", kS },
    { "launcher_index_html", kS, "https://www.kovra.example/index.html", "", kS },
    { "launcher_index_htm", kS, "https://www.kovra.example/index.htm", "", kS },
    { "launcher_home", kS, "https://www.kovra.example/home", "", kS },
    { "launcher_with_other_query_and_fragment", kS, "https://www.kovra.example/?utm=1#top", "", kS },
    { "home_with_slash_is_not_launcher", kS, "https://www.kovra.example/home/", "", "" },
    { "home_upper_case_is_not_launcher", kS, "https://www.kovra.example/HOME", "", "" },
    { "own_panel", kS, "https://www.kovra.example/app/lorvane", "", "" },
    { "below_own_panel", kS, "https://www.kovra.example/app/lorvane/settings", "https://www.kovra.example/", "" },
    { "panel_name_prefix_is_another_panel", kS, "https://www.kovra.example/app/lorvanex",
      "https://www.kovra.example/", kS },
    { "keep_next", kS, "https://www.kovra.example/?next=%2Fapp%2Fx", "", "" },
    { "keep_key_without_value", kS, "https://www.kovra.example/home?ticket", "", "" },
    { "keep_key_among_others", kS, "https://www.kovra.example/?a=1&kovra_sso=2", "", "" },
    { "keep_key_must_match_whole", kS, "https://www.kovra.example/?nextx=1", "", kS },
    { "keep_key_in_fragment_does_not_count", kS, "https://www.kovra.example/#next=1", "", kS },
    { "other_host", kS, "https://kovra.example/", "", "" },
    { "other_scheme", kS, "http://www.kovra.example/", "", "" },
    { "other_port", kS, "https://www.kovra.example:8443/", "", "" },
    { "other_panel_from_launcher", kS, "https://www.kovra.example/app/other", "https://www.kovra.example/", kS },
    { "other_panel_from_home_with_query", kS, "https://www.kovra.example/app/other",
      "https://www.kovra.example/home?auth=1", kS },
    { "other_panel_from_panel", kS, "https://www.kovra.example/app/other", "https://www.kovra.example/app/x", "" },
    { "other_panel_from_foreign_launcher", kS, "https://www.kovra.example/app/other", "https://evil.test/", "" },
    { "other_panel_bad_referrer", kS, "https://www.kovra.example/app/other", "not a url", "" },
    { "other_panel_no_referrer", kS, "https://www.kovra.example/app/other", "", "" },
    { "start_on_browser_panel", "https://www.kovra.example/app/browser?standalone=1", "https://www.kovra.example/",
      "", "" },
    { "start_below_browser_panel", "https://www.kovra.example/app/browser/x", "https://www.kovra.example/", "", "" },
    { "start_on_browser_prefix_panel", "https://www.kovra.example/app/browserx", "https://www.kovra.example/", "",
      "https://www.kovra.example/app/browserx" },
    { "start_not_a_panel", "https://www.kovra.example/home", "https://www.kovra.example/", "", "" },
    { "start_on_app_root", "https://www.kovra.example/app/", "https://www.kovra.example/", "", "" },
    { "start_with_empty_panel_name", "https://www.kovra.example/app//x", "https://www.kovra.example/", "", "" },
    { "start_unparsable", "www.kovra.example/app/lorvane", "https://www.kovra.example/", "", "" },
    { "here_unparsable", kS, "::", "", "" },
    { "start_normalised", "HTTPS://WWW.Kovra.Example:443/app/lorvane?x=1", "https://www.kovra.example/", "",
      "https://www.kovra.example/app/lorvane?x=1" },
    { "start_below_its_panel", "https://www.kovra.example/app/lorvane/deep?x", "https://www.kovra.example/app/lorvane",
      "", "" },
};

class ScopeDecision : public testing::TestWithParam<DecisionCase> {
protected:
    // One page serves every row: the decision is pure.
    static void SetUpTestSuite()
    {
        test_support::FakePlatform().reset();
        s_view = std::make_unique<PageView>(FakeApi {});
        // A page of another origin, so that the page itself is never a case of the guard.
        s_view->load("https://evil.test/decisions");
    }
    static void TearDownTestSuite() { s_view.reset(); }

    static std::unique_ptr<PageView> s_view;
};

std::unique_ptr<PageView> ScopeDecision::s_view;

TEST_P(ScopeDecision, GivesTheStartOrNothing)
{
    const auto& c = GetParam();
    Json answer = s_view->eval("JSON.stringify(window.__kvScopeTarget(" + Json(c.start).dump() + ", " +
                               Json(c.here).dump() + ", " + Json(c.referrer).dump() + "))");
    EXPECT_EQ(answer, Json(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ScopeDecision, testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageScript, EveryKeepParameterKeepsTheLauncher)
{
    PageView view(FakeApi {});
    view.load("https://evil.test/decisions");
    Json kept = view.eval(
        "JSON.stringify(['auth', 'next', 'redirect', 'share', 'kovra_sso', 'signin', 'login', 'ticket']"
        ".filter(function (k) { return window.__kvScopeTarget(" +
        Json(kS).dump() + ", 'https://www.kovra.example/?' + k + '=1', '') === ''; }))");
    EXPECT_EQ(kept, Json::array({ "auth", "next", "redirect", "share", "kovra_sso", "signin", "login", "ticket" }));
}

// =============================================================================================
// Scope guard in a live view: one navigation, then the view must stay where the guard leaves it.

struct StrayCase {
    std::string_view name;
    std::string start;
    std::string url;
    // When not empty: the view first loads `url`, then the page itself goes here (so `url` is the
    // referrer).
    std::string then;
    // Where the view must end; empty: where it went last, untouched.
    std::string ends_at;
};

const StrayCase kStrayCases[] = {
    { "launcher_root_sent_back", kS, "https://www.kovra.example/", "", kS },
    { "launcher_home_sent_back", kS, "https://www.kovra.example/home", "", kS },
    { "own_panel_stays", kS, "https://www.kovra.example/app/lorvane/settings", "", "" },
    { "keep_parameter_stays", kS, "https://www.kovra.example/?next=%2Fapp%2Fx", "", "" },
    { "other_host_stays", kS, "https://kovra.example/", "", "" },
    { "browser_panel_never_guarded", "https://www.kovra.example/app/browser?standalone=1",
      "https://www.kovra.example/", "", "" },
    { "panel_reached_from_launcher_sent_back", kS, "https://www.kovra.example/home?auth=1",
      "https://www.kovra.example/app/other", kS },
};

class ScopeGuard : public PageScript, public testing::WithParamInterface<StrayCase> { };

TEST_P(ScopeGuard, SendsAStrayPageBackWithoutAHistoryEntry)
{
    const auto& c = GetParam();
    PageView view(FakeApi {}, c.start);
    view.load(c.url);
    std::vector<std::string> expected { c.url };
    if (!c.then.empty()) {
        view.eval("location.href = " + Json(c.then).dump() + "; JSON.stringify(true)");
        expected.push_back(c.then);
    }
    if (!c.ends_at.empty())
        expected.push_back(c.ends_at);
    test_support::wait_until([&] { return view.commits().size() >= expected.size(); }, 15s);
    view.wait_until_settled();
    EXPECT_EQ(view.commits(), expected);
    // The guard replaces the page: the history holds only the navigations the test made.
    EXPECT_EQ(view.eval("JSON.stringify(history.length)"), Json(c.then.empty() ? 1 : 2));
    EXPECT_EQ(page_errors(view), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ScopeGuard, testing::ValuesIn(kStrayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// =============================================================================================
// Scope guard limits: a start address that itself leads to the launcher entry. The panel page
// sends the view to "/" with its own query, so that the address counter survives the round trip.

constexpr const char* kPanelToLauncher =
    "<!doctype html><title>panel</title><script>location.replace('/' + location.search);</script>";
const std::string kLauncher = on_platform("/?standalone=1&sv=1.1.0.16");

struct BounceCase {
    std::string_view name;
    // A value stored under "kovra.scope.bounce" before the first bounce (JavaScript expression),
    // or empty for none.
    std::string seed;
    int expected_bounces;
    int copies = 1;
};

const BounceCase kBounceCases[] = {
    { "fresh_session", "", 3 },
    { "script_injected_twice", "", 3, 2 },
    { "recent_record_at_the_limit", "JSON.stringify({ n: 3, t: Date.now() - 14000 })", 0 },
    { "recent_record_below_the_limit", "JSON.stringify({ n: 2, t: Date.now() - 1000 })", 1 },
    { "fractional_count_truncated", "JSON.stringify({ n: 2.9, t: Date.now() })", 1 },
    { "record_older_than_the_window", "JSON.stringify({ n: 3, t: Date.now() - 16000 })", 3 },
    { "time_not_a_number", "JSON.stringify({ n: 3, t: String(Date.now()) })", 3 },
    { "count_not_a_number", "JSON.stringify({ n: '3', t: Date.now() })", 3 },
    { "record_not_an_object", "'7'", 3 },
};

class ScopeBounce : public PageScript, public testing::WithParamInterface<BounceCase> { };

TEST_P(ScopeBounce, StopsAfterThreeBouncesWithinFifteenSeconds)
{
    const auto& c = GetParam();
    serve("/app/lorvane", kPanelToLauncher, "www.kovra.example");
    PageView view(FakeApi {}, kStart, c.copies);
    std::size_t first = 0;
    if (!c.seed.empty()) {
        // A page below the own panel is left alone; it stores the record, then goes to the start.
        view.load(on_platform("/app/lorvane/seed"));
        view.eval("sessionStorage.setItem('kovra.scope.bounce', " + c.seed + "); location.href = " +
                  Json(kS).dump() + "; JSON.stringify(true)");
        first = 1;
    } else {
        view.load(kS);
    }
    test_support::wait_until([&] { return view.commits().size() >= first + 2; }, 15s);
    view.wait_until_settled();

    std::vector<std::string> expected;
    if (!c.seed.empty())
        expected.push_back(on_platform("/app/lorvane/seed"));
    for (int i = 0; i <= c.expected_bounces; ++i) {
        expected.push_back(kS);
        expected.push_back(kLauncher);
    }
    EXPECT_EQ(view.commits(), expected);
    if (c.expected_bounces > 0) {
        // Every bounce rewrites the record, so its count ends at the limit.
        Json record = view.eval("sessionStorage.getItem('kovra.scope.bounce')");
        EXPECT_EQ(record["n"], Json(3)) << record.dump();
        EXPECT_TRUE(record["t"].is_number()) << record.dump();
    }
    EXPECT_EQ(page_errors(view), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ScopeBounce, testing::ValuesIn(kBounceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without usable session storage the guard counts in the address instead: the launcher is
// served sandboxed (an opaque origin has no session storage) or its stored record is not JSON.
TEST_F(PageScript, WithoutSessionStorageTheAddressCountsTwoBounces)
{
    const std::string with_kvb_1 = kS + "&kvb=1";
    const std::string with_kvb_2 = kS + "&kvb=2";
    const std::vector<std::string> expected { kS, kLauncher, with_kvb_1, kLauncher + "&kvb=1", with_kvb_2,
                                              kLauncher + "&kvb=2" };

    serve("/app/lorvane", kPanelToLauncher, "www.kovra.example");
    serve("/", "<!doctype html><title>launcher</title>", "www.kovra.example",
          { { "Content-Security-Policy", "sandbox allow-scripts" } });
    {
        PageView view(FakeApi {});
        view.load(kS);
        test_support::wait_until([&] { return view.commits().size() >= expected.size(); }, 15s);
        view.wait_until_settled();
        EXPECT_EQ(view.commits(), expected) << "session storage unusable";
        EXPECT_EQ(view.eval("JSON.stringify((function () { try { sessionStorage.length; return 'usable'; }"
                            " catch (e) { return 'unusable'; } })())"),
                  Json("unusable"));
        EXPECT_EQ(page_errors(view), 0);
    }

    m_platform.reset();
    serve("/app/lorvane", kPanelToLauncher, "www.kovra.example");
    {
        PageView view(FakeApi {});
        view.load(on_platform("/app/lorvane/seed"));
        view.eval("sessionStorage.setItem('kovra.scope.bounce', '{not json'); location.href = " + Json(kS).dump() +
                  "; JSON.stringify(true)");
        test_support::wait_until([&] { return view.commits().size() >= expected.size() + 1; }, 15s);
        view.wait_until_settled();
        std::vector<std::string> with_seed { on_platform("/app/lorvane/seed") };
        with_seed.insert(with_seed.end(), expected.begin(), expected.end());
        EXPECT_EQ(view.commits(), with_seed) << "stored record not JSON";
    }
}

// The counter in the address replaces an existing kvb rather than adding a second one.
TEST_F(PageScript, AddressCounterReplacesAnExistingOne)
{
    serve("/", "<!doctype html><title>launcher</title>", "www.kovra.example",
          { { "Content-Security-Policy", "sandbox allow-scripts" } });
    PageView view(FakeApi {}, kS + "&kvb=7");
    view.load(on_platform("/?x=1&kvb=1"));
    test_support::wait_until([&] { return view.commits().size() >= 2; }, 15s);
    view.wait_until_settled();
    EXPECT_EQ(view.commits(), (std::vector<std::string> { on_platform("/?x=1&kvb=1"), kS + "&kvb=2" }));
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
