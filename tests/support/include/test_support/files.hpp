#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace test_support {

// Reads a whole file; none when it cannot be opened.
std::optional<std::string> read_text(const std::filesystem::path& path);

// Writes `text` as the whole file, replacing what was there.
void write_text(const std::filesystem::path& path, std::string_view text);

}  // namespace test_support
