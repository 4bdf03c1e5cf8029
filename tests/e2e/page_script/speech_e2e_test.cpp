// Speech end to end inside the test world: the real shell on the panel page, its page script's
// speech bridge, the tts_ commands, the real spd-say and the real speech-dispatcher speaking into
// the world's null sound device. The speech service runs with its most detailed log, which names
// every message it queues, so the test sees the text arrive at the service itself.
#include <test_support/child_process.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Begins with a minus sign, so it reaches the service only behind the end-of-options marker, and
// carries Persian letters, so it must arrive as intact UTF-8.
constexpr std::string_view kText = "-x lorvane panel \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 4711";

// The panel page: it asks for native speech and, once answered, posts the text to be spoken,
// reporting each step to the fake platform.
std::string panel_page()
{
    return R"HTML(<!doctype html><meta charset="utf-8"><title>panel</title>
<script>
  function report(body) { fetch("/_report", { method: "POST", body: JSON.stringify(body) }); }
  window.addEventListener("message", function (event) {
    if (event.data && event.data.type === "kovra.tts.pong") {
      report({ step: "pong" });
      window.postMessage({ type: "kovra.tts.speak", text: )HTML" +
           std::string("\"") + std::string(kText) + "\"" + R"HTML(, lang: "en-US", rate: 1.5 }, "*");
    }
  });
  window.postMessage({ type: "kovra.tts.ping" }, "*");
  report({ step: "loaded", desktop: window.__KOVRA_DESKTOP__ === true });
</script>)HTML";
}

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns speech-dispatcher's log up to its most detailed level, into `dir`. The world gives the
// service its own configuration folder, and the service starts only on first use, so this takes
// effect for the service that the shell's first spd-say starts.
fs::path raise_speech_log_level()
{
    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    const char* world = std::getenv("WORLD_DIR");
    if (!config_home || !world)
        return {};
    fs::path conf = fs::path(config_home) / "speech-dispatcher" / "speechd.conf";
    if (!fs::exists(conf))
        return {};
    fs::path dir = fs::path(world) / "speechd-log";
    fs::create_directories(dir);
    std::ofstream(conf, std::ios::app) << "\nLogLevel 5\nLogDir \"" << dir.string() << "\"\n";
    return dir / "speech-dispatcher.log";
}

TEST(SpeechEndToEnd, PanelSpeakMessageReachesTheSpeechService)
{
    fs::path log = raise_speech_log_level();
    ASSERT_FALSE(log.empty()) << "the world gives speech-dispatcher no configuration of its own";

    test_support::FakePlatform platform;
    platform.reset();
    test_support::Page page;
    page.path = "/app/lorvane";
    page.body = panel_page();
    page.host = "www.kovra.example";
    platform.serve_page(page);

    auto shell = test_support::ChildProcess::spawn({ KOVRA_LORVANE_PROGRAM }, { { "KOVRA_SHARED_SIGNIN", "0" } });

    auto loaded = platform.wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("step", "") == "loaded"; }, 60s);
    ASSERT_TRUE(loaded.has_value()) << "the panel page never loaded\n" << shell->stderr_text();
    EXPECT_EQ((*loaded)["desktop"], true) << "the page script did not run before the page";

    auto pong = platform.wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("step", "") == "pong"; }, 30s);
    ASSERT_TRUE(pong.has_value()) << "native speech was not reported available\n" << shell->stderr_text();

    // The service logs "Queueing message |<text>| with priority N" for every message it accepts.
    const std::string queued = "Queueing message |" + std::string(kText) + "|";
    bool arrived = test_support::wait_until([&] { return read_all(log).find(queued) != std::string::npos; }, 30s,
                                            50ms);
    ASSERT_TRUE(arrived) << "speech-dispatcher never queued the text\n" << shell->stderr_text();

    // The settings spd-say sent for that message: rate 1.5 is engine rate 50, "en-US" is "en".
    std::string text = read_all(log);
    std::string before = text.substr(0, text.find(queued));
    auto last_setting = [&](std::string_view key) {
        std::string marker = "DATA:|SET SELF " + std::string(key) + " ";
        auto at = before.rfind(marker);
        if (at == std::string::npos)
            return std::string();
        at += marker.size();
        return before.substr(at, before.find_first_of("\r\n", at) - at);
    };
    EXPECT_EQ(last_setting("RATE"), "50");
    EXPECT_EQ(last_setting("LANGUAGE"), "en");
    EXPECT_TRUE(shell->running()) << shell->stderr_text();
}

} // namespace
