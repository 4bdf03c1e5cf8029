#pragma once

#include "framework/context.hpp"

#include <cstddef>
#include <string_view>

// The application context: everything about the product that the program hands the framework when
// it starts. Every value is fixed when the program is built; nothing is read at run time.
namespace config {

using AppContext = framework::Context;

inline constexpr std::string_view PRODUCT_NAME = "Kovra-lorvane";
inline constexpr std::string_view PRODUCT_VERSION = "1.1.0";
inline constexpr std::string_view PACKAGE_AUTHORS = "Kovra";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Kovra desktop standalone \u2014 lorvane";
inline constexpr std::string_view FRONTEND_DIST = "../dist-stub";
// The page API's global: pages reach commands through `window.__KOVRA__`.
inline constexpr std::string_view GLOBAL_API_NAME = "__KOVRA__";

// The default window icon: 32 x 32 pixels of 8-bit straight RGBA.
inline constexpr int DEFAULT_WINDOW_ICON_SIZE = 32;
inline constexpr std::size_t DEFAULT_WINDOW_ICON_BYTES = 4096;

// The icon used for every window that sets none of its own. Borrows static data (no copy).
// Any thread.
framework::Icon default_window_icon();

// The asset set served as local content: the one page "/index.html" ("text/html"), stored
// brotli-compressed in the program. The bytes stay static data. Any thread.
framework::AssetSet embedded_assets();

// Builds the application context from the caller's asset set, which it takes over, and the access
// tables for the program's own commands (the shell's access_tables(), static data). Called once,
// on the context thread, before the framework runs; the result moves to the framework's builder.
// A fault in the fixed values (which cannot happen with the values given) ends the process.
AppContext build_context(framework::AssetSet assets, framework::AccessTables access);

} // namespace config
