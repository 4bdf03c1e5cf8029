#pragma once

#include "command.hpp"

#include <framework/invoke.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Speech through speech-dispatcher's command-line client `spd-say`, looked up on PATH each time
// it is run. All three commands run synchronously on the main thread and answer the call exactly
// once before they return; they block the main thread only while the engine probe (`which`) and
// the cancel (`spd-say -C`, at most about 2 s) run. The speech process itself is not waited for.

// Answers true when `spd-say` was found by the first call of this command in this process, false
// otherwise; the probe runs once per process, so an engine installed later is seen only after a
// restart. Main thread only (the cache has no lock).
void tts_available(framework::Invoke& call, Caller caller);

// Reads "text" (text), "lang" (optional text) and "rate" (optional single-precision number);
// an argument error answers before anything runs. Fails with "no tts backend" when `spd-say` is
// not on PATH; answers null without running anything for a blank text; otherwise cancels the
// speech in progress, starts `spd-say -r R [-l L] -- TEXT` without waiting and answers null, or
// fails with the system error's display text when it cannot be started. Main thread.
void tts_speak(framework::Invoke& call, Caller caller);

// Cancels the speech in progress with `spd-say -C` when the engine is on PATH; always answers
// null. Main thread.
void tts_stop(framework::Invoke& call, Caller caller);

// The pieces of `tts_speak`, pure and thread-safe, exposed for tests.

// "spd-say" when `which spd-say` runs and exits with status 0, none otherwise. Blocks the caller
// while `which` runs (bounded). Any thread.
std::optional<std::string> probe_tts_engine();

// The first 400 Unicode scalar values of `text` (a byte that is not part of well-formed UTF-8
// counts as one). The result views into `text`.
std::string_view tts_cut_text(std::string_view text);

// The engine's speech rate for a page rate: the rate clamped to [0.1, 2.0], (rate - 1) x 100 in
// single precision, rounded half away from zero and limited to [-100, 100]. 1.0 gives 0.
int tts_speech_rate(float rate);

// The language passed with "-l": `lang` up to, and not including, its first '-' or '_'.
std::string_view tts_language(std::string_view lang);

} // namespace shell
