// The application context of the layer's end-to-end test application: its access tables grant
// the test commands and the event module to the windows "main" and "kovra-battle-*", for local
// content, for https://www.kovra.example and for https://*.kovra.example.
#pragma once

#include <framework/context.hpp>

namespace fwtest {

inline constexpr std::string_view kGlobalName = "__FW__";
inline constexpr std::string_view kIdentifier = "example.kovra.fwtest";

// Builds the context; the page API is exposed as window.__FW__. Any thread.
framework::Context make_context();

} // namespace fwtest
