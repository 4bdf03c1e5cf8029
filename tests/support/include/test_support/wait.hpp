#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Calls `done` until it returns true or `timeout` has passed, and returns its last answer. Between
// calls it runs the thread's default GLib main context (a nested GMainLoop woken every `interval`),
// so WebKit and GTK keep working while a test waits for them; when another thread owns that
// context it only sleeps between calls. `done` runs on the calling thread and is called at least
// once, and once more at the deadline.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace test_support
