// Delivery of the app's events to the pages that listen and to native listeners.
#pragma once

#include "app_core.hpp"

#include <optional>
#include <string_view>

namespace framework::detail {

// Delivers an event to every page listening for it (only the pages of windows labelled
// `target_label` when one is given) and to every native listener. Main thread.
void deliver_event(AppCore& app, std::optional<std::string_view> target_label, std::string_view event,
                   const Json& payload);

} // namespace framework::detail
