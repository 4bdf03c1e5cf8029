#pragma once

#include <framework/invoke.hpp>

namespace shell {

// Speech through speech-dispatcher's `spd-say`. All three run synchronously on the main thread
// and answer the call before they return.
void tts_available(framework::Invoke& call);
void tts_speak(framework::Invoke& call);
void tts_stop(framework::Invoke& call);

} // namespace shell
