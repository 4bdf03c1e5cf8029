#include "tts_commands.hpp"

namespace shell {

void tts_available(framework::Invoke& call) { call.resolver().resolve(false); }
void tts_speak(framework::Invoke& call) { call.resolver().reject("no tts backend"); }
void tts_stop(framework::Invoke& call) { call.resolver().resolve(nullptr); }

} // namespace shell
