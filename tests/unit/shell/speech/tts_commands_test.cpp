/*
 * Tests the speech commands from their text, rate and language helpers up to the command lines an
 * engine receives. The command tests put a fake `spd-say` on PATH through FakeEngine, send
 * tts_speak or tts_stop through tts_test::call and compare the recorded runs. A successful speak
 * leaves two runs, `-C` to cancel and then the speech. The cancel of a stop is recorded when the
 * answer arrives, while a speech may be recorded later, so tests use runs() after a stop and
 * wait_for_runs() after a speak.
 */
#include "speech/tts_commands.hpp"
#include "tts_fake_engine.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using framework::Json;
using tts_test::Answer;
using tts_test::FakeEngine;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// The speech rate mapping.

struct RateCase {
    std::string_view name;
    float rate;
    int expected;
};

const RateCase kRateCases[] = {
    { "normal", 1.0f, 0 },
    { "one_and_a_half", 1.5f, 50 },
    { "half", 0.5f, -50 },
    { "just_below_one", 0.9f, -10 },
    { "just_below_two_rounds_up", 1.999f, 100 },
    { "two", 2.0f, 100 },
    { "five_clamped", 5.0f, 100 },
    { "tenth_is_the_floor", 0.1f, -90 },
    { "zero_clamped", 0.0f, -90 },
    { "negative_clamped", -3.0f, -90 },
    { "half_step_rounds_away_from_zero", 1.125f, 13 },
    { "negative_half_step_rounds_away_from_zero", 0.875f, -13 },
    { "infinity", std::numeric_limits<float>::infinity(), 100 },
    { "negative_infinity", -std::numeric_limits<float>::infinity(), -90 },
};

class SpeechRate : public testing::TestWithParam<RateCase> { };

TEST_P(SpeechRate, MapsToTheEngineRange)
{
    EXPECT_EQ(shell::tts_speech_rate(GetParam().rate), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SpeechRate, testing::ValuesIn(kRateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The 400-character cut counts Unicode scalar values, never bytes.

TEST(SpeechText, CutsAtFourHundredCharacters)
{
    std::string ascii(1000, 'a');
    EXPECT_EQ(shell::tts_cut_text(ascii), std::string(400, 'a'));

    std::string persian;
    for (int i = 0; i < 400; ++i)
        persian += "\xd8\xb3"; // U+0633, two bytes
    // The string has 800 bytes, so a cut at 400 bytes would keep only 200 letters.
    EXPECT_EQ(shell::tts_cut_text(persian), persian) << "400 multi-byte characters pass whole";
    EXPECT_EQ(shell::tts_cut_text(persian + "\xd8\xb3"), persian);

    // 399 letters and an emoji (four bytes, one scalar value) fit; a second emoji does not.
    std::string emoji = std::string(399, 'b') + "\xf0\x9f\x98\x80";
    // The emoji takes two UTF-16 units, so counting those would give 401 and drop it; counted as
    // scalar values, 399 + 1 is exactly 400.
    EXPECT_EQ(shell::tts_cut_text(emoji + "\xf0\x9f\x98\x80"), emoji);
    EXPECT_EQ(shell::tts_cut_text(""), "");
}

TEST(SpeechLanguage, TakesThePartBeforeTheRegion)
{
    EXPECT_EQ(shell::tts_language("fa-IR"), "fa");
    EXPECT_EQ(shell::tts_language("pt_BR"), "pt");
    EXPECT_EQ(shell::tts_language("de"), "de");
    // Nothing stands before the separator, so the language is empty rather than `x`.
    EXPECT_EQ(shell::tts_language("-x"), "");
    // With both separators present the first one ends the language, so the script part goes too.
    EXPECT_EQ(shell::tts_language("zh_Hant-TW"), "zh");
    EXPECT_EQ(shell::tts_language(""), "");
}

// ---------------------------------------------------------------------------------------------
// The command lines that reach the engine.

class SpeechCommands : public testing::Test {
protected:
    void SetUp() override { m_engine.install(); }

    // GoogleTest builds a new fixture for each test, so each has its own engine object; the exact
    // comparisons of recorded runs need a record that starts empty.
    FakeEngine m_engine;
};

struct SpeakCase {
    std::string_view name;
    Json args;
    // The speech run after the cancel; empty when nothing at all may run.
    Args speech;
};

std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// `--` ends the options, so the text `-C now` is spoken and not taken for a cancel. An absent or
// null lang leaves out `-l`, while an empty one is passed as an empty argument. In
// blank_after_cut_runs_nothing the cut drops `late` and leaves 400 spaces, so the test for blank
// text has to come after the cut; U+3000 counts as blank as well.
const SpeakCase kSpeakCases[] = {
    { "rate_absent_lang_absent", Json { { "text", "salam" } }, { "-r", "0", "--", "salam" } },
    { "rate_null_lang_null", Json { { "text", "salam" }, { "rate", nullptr }, { "lang", nullptr } },
      { "-r", "0", "--", "salam" } },
    { "bridge_defaults", Json { { "text", "salam" }, { "lang", "fa-IR" }, { "rate", 1.0 } },
      { "-r", "0", "-l", "fa", "--", "salam" } },
    { "integer_rate_two", Json { { "text", "x" }, { "rate", 2 } }, { "-r", "100", "--", "x" } },
    { "slow_rate", Json { { "text", "x" }, { "rate", 0.5 } }, { "-r", "-50", "--", "x" } },
    { "zero_rate", Json { { "text", "x" }, { "rate", 0 } }, { "-r", "-90", "--", "x" } },
    { "underscore_region", Json { { "text", "x" }, { "lang", "en_GB" } }, { "-r", "0", "-l", "en", "--", "x" } },
    { "bare_language", Json { { "text", "x" }, { "lang", "de" } }, { "-r", "0", "-l", "de", "--", "x" } },
    { "language_starting_with_minus_is_empty", Json { { "text", "x" }, { "lang", "-IR" } },
      { "-r", "0", "-l", "", "--", "x" } },
    { "empty_language_still_passed", Json { { "text", "x" }, { "lang", "" } }, { "-r", "0", "-l", "", "--", "x" } },
    { "text_starting_with_minus_after_marker", Json { { "text", "-C now" } }, { "-r", "0", "--", "-C now" } },
    { "blanks_around_text_kept", Json { { "text", "  hello \n" } }, { "-r", "0", "--", "  hello \n" } },
    { "long_text_cut", Json { { "text", std::string(1000, 'z') } }, { "-r", "0", "--", std::string(400, 'z') } },
    { "multibyte_text_whole", Json { { "text", repeat("\xd8\xb3", 400) } },
      { "-r", "0", "--", repeat("\xd8\xb3", 400) } },
    { "blank_text_runs_nothing", Json { { "text", " \n\t\xe3\x80\x80 " } }, {} },
    { "empty_text_runs_nothing", Json { { "text", "" } }, {} },
    { "blank_after_cut_runs_nothing", Json { { "text", std::string(400, ' ') + "late" } }, {} },
};

// SpeechCommands is already a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class SpeakCommandLine : public SpeechCommands, public testing::WithParamInterface<SpeakCase> { };

TEST_P(SpeakCommandLine, CancelsThenSpeaks)
{
    const auto& c = GetParam();
    Answer answer = tts_test::call("tts_speak", c.args);
    ASSERT_EQ(answer.sends, 1);
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());

    if (c.speech.empty()) {
        // A later stop is waited for, so its record is there when it returns; nothing from the
        // speak may come before it.
        tts_test::call("tts_stop", Json::object());
        // The one `-C` belongs to the stop. Had the speak run its own cancel before finding the
        // text blank, there would be two.
        EXPECT_EQ(m_engine.runs(), (std::vector<Args> { { "-C" } }));
        return;
    }
    auto runs = m_engine.wait_for_runs(2);
    EXPECT_EQ(runs, (std::vector<Args> { { "-C" }, c.speech }));
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakCommandLine, testing::ValuesIn(kSpeakCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    std::string_view name;
    Json args;
    std::string_view key;
};

// text must be present, while lang and rate may be missing or null, as kSpeakCases shows. A wrong
// type is refused for all three, with no conversion: neither the string `1.5` nor `true` passes as
// a rate.
const RefusedCase kRefusedCases[] = {
    { "text_missing", Json { { "lang", "fa" } }, "text" },
    { "text_not_a_string", Json { { "text", 5 } }, "text" },
    { "lang_not_a_string", Json { { "text", "x" }, { "lang", 3 } }, "lang" },
    { "rate_as_string", Json { { "text", "x" }, { "rate", "1.5" } }, "rate" },
    { "rate_as_bool", Json { { "text", "x" }, { "rate", true } }, "rate" },
};

class SpeakRefused : public SpeechCommands, public testing::WithParamInterface<RefusedCase> { };

TEST_P(SpeakRefused, AnswersTheArgumentErrorBeforeAnythingRuns)
{
    Answer answer = tts_test::call("tts_speak", GetParam().args);
    ASSERT_EQ(answer.sends, 1);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.value.is_string());
    std::string message = answer.value.get<std::string>();
    // The message has to name the offending key in backquotes and, below, the command.
    EXPECT_NE(message.find("`" + std::string(GetParam().key) + "`"), std::string::npos) << message;
    EXPECT_NE(message.find("tts_speak"), std::string::npos) << message;
    // The stop serves as a marker again: its `-C` must be the only run, so the refused speak did
    // not even cancel a speech in progress.
    tts_test::call("tts_stop", Json::object());
    EXPECT_EQ(m_engine.runs(), (std::vector<Args> { { "-C" } }));
}

INSTANTIATE_TEST_SUITE_P(Table, SpeakRefused, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeechCommands, StopCancelsAndAnswersNull)
{
    Answer answer = tts_test::call("tts_stop", Json::object());
    ASSERT_EQ(answer.sends, 1);
    EXPECT_TRUE(answer.ok);
    EXPECT_TRUE(answer.value.is_null());
    EXPECT_EQ(m_engine.runs(), (std::vector<Args> { { "-C" } })) << "the cancel is waited for";
}

TEST_F(SpeechCommands, HungCancelIsBoundedAndKilled)
{
    // The variable stays set through the whole test, so the cancel inside the later speak hangs
    // too.
    setenv("TTS_FAKE_HANG", "1", 1);
    auto started = std::chrono::steady_clock::now();
    Answer answer = tts_test::call("tts_stop", Json::object());
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(answer.ok);
    // The two bounds belong together: under 5 seconds shows that a hung engine cannot hold the
    // command, at least 1.5 seconds that a slow cancel is not cut off at once.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_GE(took, std::chrono::milliseconds(1500)) << "the cancel is given its time";

    // A speak behind a hung cancel still starts its speech.
    answer = tts_test::call("tts_speak", Json { { "text", "after" } });
    EXPECT_TRUE(answer.ok);
    auto runs = m_engine.wait_for_runs(3);
    // The runs are the stop's cancel, the speak's cancel and the speech, which is therefore at
    // index 2; the assertion guards that access.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[2], (Args { "-r", "0", "--", "after" }));
    // Polled, because a child may be reaped some time after the command has answered.
    EXPECT_TRUE(tts_test::eventually([] { return tts_test::zombie_children().empty(); },
                                     std::chrono::seconds(5)));
}

TEST_F(SpeechCommands, EngineGoneBeforeTheStartGivesTheSystemError)
{
    // The engine is still there when the speak looks for it and disappears with the cancel, so
    // starting the speech fails. The answer is then the system's text for ENOENT, not the `no tts
    // backend` of a failed probe.
    setenv("TTS_FAKE_REMOVE_ON_CANCEL", "1", 1);
    Answer answer = tts_test::call("tts_speak", Json { { "text", "x" } });
    ASSERT_EQ(answer.sends, 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json("No such file or directory"));
}

TEST_F(SpeechCommands, SpeechProcessesAreReapedAndInheritNoDescriptor)
{
    // A descriptor of ours without close-on-exec, at a number the engine checks for.
    int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // dup2 leaves close-on-exec off on the new descriptor, so 57 would survive into a child unless
    // the code that starts it prevents that.
    ASSERT_EQ(dup2(leaky, 57), 57);
    close(leaky);
    setenv("TTS_FAKE_WATCH_FD", "57", 1);

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tts_test::call("tts_speak", Json { { "text", "n" + std::to_string(i) } }).ok);
    // Five speaks make a cancel and a speech each, ten runs. Descriptor 57 must stay open until
    // all are recorded, since a child started after the close could not show a leak.
    auto runs = m_engine.wait_for_runs(10);
    EXPECT_EQ(runs.size(), 10u);
    close(57);

    EXPECT_FALSE(std::filesystem::exists(m_engine.leaks_path())) << "a child inherited descriptor 57";
    EXPECT_TRUE(tts_test::eventually([] { return tts_test::zombie_children().empty(); },
                                     std::chrono::seconds(5)))
        << "speech processes left as zombies";
}

TEST(SpeechWithoutEngine, SpeakFailsAndStopAnswersNull)
{
    // Plain TEST, as the SpeechCommands fixture would install the engine in SetUp.
    FakeEngine engine; // not installed: nothing named spd-say on PATH
    Answer speak = tts_test::call("tts_speak", Json { { "text", "x" } });
    EXPECT_FALSE(speak.ok);
    EXPECT_EQ(speak.value, Json("no tts backend"));

    // With no engine there is nothing to silence, so a stop succeeds where a speak fails.
    Answer stop = tts_test::call("tts_stop", Json::object());
    EXPECT_TRUE(stop.ok);
    EXPECT_TRUE(stop.value.is_null());
    EXPECT_FALSE(shell::probe_tts_engine().has_value());

    engine.install();
    // The same process probed without success just above, so a probe that remembered its result
    // would fail here.
    EXPECT_EQ(shell::probe_tts_engine(), std::optional<std::string>("spd-say"));
}

} // namespace
