#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace test_support {

// The folder for this test's artefacts: WORLD_ARTIFACTS inside the test world, else
// "test-artifacts" under the working directory. Made if missing. Any thread.
std::filesystem::path artifacts_dir();

// Saves a PNG screenshot of the X display (DISPLAY) with ImageMagick's `import`: of the root window
// when `x_window` is empty, else of that X window (for a GTK window: GDK_WINDOW_XID of its
// GdkWindow). A relative `file_name` is put in artifacts_dir(). Returns the path written, or an
// empty path when the capture failed (the reason is printed to standard error). Blocks for at most
// about 10 s; runs the default main context meanwhile (see wait_until).
std::filesystem::path save_screenshot(std::string_view file_name,
                                      std::optional<unsigned long> x_window = std::nullopt);

}  // namespace test_support
