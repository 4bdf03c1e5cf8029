#include "dispatcher.hpp"

#include <framework/caller.hpp>
#include <framework/invoke.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Case {
    std::string_view name;
    std::string command;
    bool handled;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

using namespace std::string_literals;

const Case kCases[] = {
    { "tts_stop", "tts_stop", true },
    { "tts_speak", "tts_speak", true },
    { "tts_available", "tts_available", true },
    { "gate_open", "kovra_gate_open", true },
    { "gate_show", "kovra_gate_show", true },
    { "app_ready", "kovra_app_ready", true },
    { "window_ctl", "kovra_window_ctl", true },
    { "open_window", "kovra_open_window", true },
    { "open_app_window", "kovra_open_app_window", true },
    { "update_begin", "kovra_update_begin", true },
    { "update_chunk", "kovra_update_chunk", true },
    { "update_install", "kovra_update_install", true },
    { "signin_state", "kovra_signin_state", true },
    { "signin_mint", "kovra_signin_mint", true },
    { "signin_share", "kovra_signin_share", true },
    { "signin_forget", "kovra_signin_forget", true },
    { "signin_forget_here", "kovra_signin_forget_here", true },
    { "kito_devtools", "kito_devtools", false },
    { "kito_private_window", "kito_private_window", false },
    { "kito_set_options", "kito_set_options", false },
    { "letter_case", "Kovra_gate_open", false },
    { "all_capitals", "TTS_STOP", false },
    { "trailing_blank", "kovra_app_ready ", false },
    { "leading_blank", " tts_stop", false },
    { "prefix_only", "kovra_signin_forget_her", false },
    { "shorter_name_prefix", "kovra_signin", false },
    { "longer_than_any", "kovra_signin_forget_here_", false },
    { "same_length_other_name", "kovra_gate_opex", false },
    { "trailing_nul", "tts_stop\0"s, false },
    { "empty", "", false },
    { "framework_command", "plugin:window|close", false },
};

class Matching : public testing::TestWithParam<Case> { };

TEST_P(Matching, IsExact)
{
    const auto& c = GetParam();
    EXPECT_EQ(shell::handles_command(c.command), c.handled);
}

INSTANTIATE_TEST_SUITE_P(Table, Matching, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RecordingSink : framework::detail::ReplySink {
    std::vector<std::pair<bool, framework::Json>> answers;
    void send(bool ok, framework::Json value) override { answers.emplace_back(ok, std::move(value)); }
};

// An unknown name is given back untouched: no answer, so that the framework can reject it.
TEST(Dispatch, LeavesUnknownNamesUnanswered)
{
    for (std::string name : { "kito_devtools", "KOVRA_APP_READY", "tts_stop " }) {
        auto sink = std::make_shared<RecordingSink>();
        {
            framework::Invoke call(name, framework::Json::object(), "https://www.kovra.example/", nullptr,
                                   framework::Resolver(sink));
            EXPECT_FALSE(shell::dispatch_command(call)) << name;
            EXPECT_FALSE(call.resolver().answered()) << name;
            EXPECT_TRUE(sink->answers.empty()) << name;
        }
    }
}

// Where a command answers, as its row says: a main-thread or blocking body that has nothing to wait
// for answers before the dispatcher returns, on the dispatching thread; a worker body answers
// later, from another thread. The calls come from no webview, so the bodies that need the calling
// window answer the framework's window error.
struct ThreadCase {
    std::string_view name;
    std::string command;
    framework::Json args;
    bool answered_at_once;
    bool ok;
    framework::Json value; // the answer when ok; otherwise the window error is expected
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

const ThreadCase kThreadCases[] = {
    // With shared sign-in off there is no blocking work, so the answer needs no other thread.
    { "blocking_forget_switched_off", "kovra_signin_forget", framework::Json::object(), true, true, false },
    { "blocking_mint_without_window", "kovra_signin_mint", { { "access", "a" } }, true, false, nullptr },
    { "blocking_state_without_window", "kovra_signin_state", framework::Json::object(), true, false, nullptr },
    { "main_ready_without_window", "kovra_app_ready", framework::Json::object(), true, false, nullptr },
    { "worker_window_ctl_without_window", "kovra_window_ctl", { { "op", "front" } }, false, false, nullptr },
};

class AnswerThread : public testing::TestWithParam<ThreadCase> {
protected:
    void SetUp() override { setenv("KOVRA_SHARED_SIGNIN", "0", 1); }
    void TearDown() override { unsetenv("KOVRA_SHARED_SIGNIN"); }
};

// Recursive, so that the test can hold it through a dispatch: an answer from another thread then
// waits until the test has looked, one given on the dispatching thread goes through.
struct ThreadSink : framework::detail::ReplySink {
    std::recursive_mutex mutex;
    std::condition_variable_any answered;
    std::optional<std::pair<bool, framework::Json>> answer;
    std::thread::id thread;
    void send(bool ok, framework::Json value) override
    {
        std::lock_guard lock(mutex);
        answer.emplace(ok, std::move(value));
        thread = std::this_thread::get_id();
        answered.notify_all();
    }
};

TEST_P(AnswerThread, IsTheOneItsRowNames)
{
    const auto& c = GetParam();
    auto sink = std::make_shared<ThreadSink>();
    std::string window_error;
    {
        framework::Invoke call(c.command, c.args, "https://www.kovra.example/app/lorvane", nullptr,
                               framework::Resolver(sink));
        window_error = framework::window_of(call).error().message;
        std::lock_guard held(sink->mutex);
        ASSERT_TRUE(shell::dispatch_command(call));
        EXPECT_EQ(sink->answer.has_value(), c.answered_at_once);
    }
    std::unique_lock lock(sink->mutex);
    ASSERT_TRUE(sink->answered.wait_for(lock, std::chrono::seconds(10), [&] { return sink->answer.has_value(); }));
    EXPECT_EQ(sink->thread == std::this_thread::get_id(), c.answered_at_once);
    EXPECT_EQ(sink->answer->first, c.ok);
    EXPECT_EQ(sink->answer->second, c.ok ? c.value : framework::Json(window_error));
}

INSTANTIATE_TEST_SUITE_P(Table, AnswerThread, testing::ValuesIn(kThreadCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
