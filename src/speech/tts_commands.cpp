#include "speech/tts_commands.hpp"

#include "processes/child_process.hpp"

#include <framework/main_loop.hpp>
#include <signin/text.hpp>

#include <glib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace shell {

namespace {

constexpr std::string_view kEngine = "spd-say";
constexpr std::size_t kMaxTextCharacters = 400;

// `which` is a short local script; the bound only keeps a wedged file system from holding the
// window for ever.
constexpr std::chrono::milliseconds kProbeLimit { 5000 };
// A speech service that does not answer its cancel must not freeze the window: after this the
// cancel is killed and the command goes on as if it had finished.
constexpr std::chrono::milliseconds kCancelLimit { 2000 };

// The engine cache of `tts_available`. Only the main thread touches it, so it needs no lock.
struct EngineCache {
    bool probed = false;
    bool available = false;
};

EngineCache& engine_cache()
{
    static EngineCache cache;
    return cache;
}

// Runs `spd-say -C` with the standard streams inherited and waits for it, at most kCancelLimit.
// Its status and a failure to start it do not matter: the cancel is best effort.
void cancel_speech(const std::string& engine)
{
    (void)run_and_wait({ engine, "-C" }, ChildStream::Inherit, ChildStream::Inherit, kCancelLimit);
}

} // namespace

std::optional<std::string> probe_tts_engine()
{
    auto status = run_and_wait({ "which", std::string(kEngine) }, ChildStream::Discard, ChildStream::Discard,
                               kProbeLimit);
    if (status.has_value() && *status == 0)
        return std::string(kEngine);
    return std::nullopt;
}

std::string_view tts_cut_text(std::string_view text)
{
    std::size_t end = 0;
    for (std::size_t count = 0; count < kMaxTextCharacters && end < text.size(); ++count)
        end += signin::decode_utf8_char(text.substr(end)).length;
    return text.substr(0, end);
}

int tts_speech_rate(float rate)
{
    // NaN cannot come from JSON; it would become 0 (normal speed), as a saturating conversion
    // turns NaN into zero.
    if (std::isnan(rate))
        return 0;
    float clamped = std::fmin(std::fmax(rate, 0.1f), 2.0f);
    float scaled = (clamped - 1.0f) * 100.0f;
    float rounded = std::round(scaled);
    if (rounded <= -100.0f)
        return -100;
    if (rounded >= 100.0f)
        return 100;
    return static_cast<int>(rounded);
}

std::string_view tts_language(std::string_view lang)
{
    return lang.substr(0, lang.find_first_of("-_"));
}

void tts_available(framework::Invoke& call, Caller)
{
    // The cache has no lock: only the thread that runs the event loop may use it.
    FRAMEWORK_ASSERT_MAIN_THREAD();
    auto& cache = engine_cache();
    if (!cache.probed) {
        cache.available = probe_tts_engine().has_value();
        cache.probed = true;
    }
    call.resolver().resolve(cache.available);
}

void tts_stop(framework::Invoke& call, Caller)
{
    if (auto engine = probe_tts_engine())
        cancel_speech(*engine);
    call.resolver().resolve(nullptr);
}

void tts_speak(framework::Invoke& call, Caller)
{
    auto text = framework::arg_text(call, "text");
    if (!text.has_value())
        return call.resolver().reject(text.error().message);
    auto lang = framework::arg_opt_text(call, "lang");
    if (!lang.has_value())
        return call.resolver().reject(lang.error().message);
    auto rate = framework::arg_opt_f32(call, "rate");
    if (!rate.has_value())
        return call.resolver().reject(rate.error().message);

    auto engine = probe_tts_engine();
    if (!engine)
        return call.resolver().reject("no tts backend");

    std::string_view spoken = tts_cut_text(*text);
    if (signin::trim_unicode_whitespace(spoken).empty())
        return call.resolver().resolve(nullptr);

    // A new utterance cuts off whatever an earlier one is still saying.
    cancel_speech(*engine);

    std::vector<std::string> argv { *engine, "-r", std::to_string(tts_speech_rate(rate->value_or(1.0f))) };
    if (lang->has_value()) {
        argv.emplace_back("-l");
        argv.emplace_back(tts_language(**lang));
    }
    // The end-of-options marker keeps a text that begins with '-' from being read as an option.
    argv.emplace_back("--");
    argv.emplace_back(spoken);

    auto started = spawn_detached(argv, ChildStream::Discard, ChildStream::Discard);
    if (!started.has_value())
        return call.resolver().reject(started.error());
    call.resolver().resolve(nullptr);
}

} // namespace shell
