// The engine cache of tts_available lives for the whole process, so its sequence is one test in an
// executable of its own.
#include "speech/tts_commands.hpp"
#include "tts_fake_engine.hpp"

#include <gtest/gtest.h>

#include <glib.h>

namespace {

using framework::Json;
using tts_test::Answer;

TEST(TtsAvailable, ProbesOncePerProcess)
{
    // The command belongs to the thread that runs the event loop.
    ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));

    tts_test::FakeEngine engine; // PATH holds `which` but no spd-say
    for (int i = 0; i < 2; ++i) {
        Answer answer = tts_test::call("tts_available", Json::object());
        ASSERT_EQ(answer.sends, 1);
        EXPECT_TRUE(answer.ok);
        EXPECT_EQ(answer.value, Json(false));
    }

    // Installed after the first answer: tts_available keeps its answer until a restart, while
    // the other two commands probe on every call and use the new engine at once.
    engine.install();
    Answer later = tts_test::call("tts_available", Json::object());
    EXPECT_EQ(later.value, Json(false));

    Answer speak = tts_test::call("tts_speak", Json { { "text", "now" }, { "lang", "fa-IR" } });
    EXPECT_TRUE(speak.ok) << speak.value.dump();
    auto runs = engine.wait_for_runs(2);
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>> { { "-C" }, { "-r", "0", "-l", "fa", "--", "now" } }));

    g_main_context_release(g_main_context_default());
}

} // namespace
