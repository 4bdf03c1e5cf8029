#include "test_support/artifacts.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

#include "test_support/child_process.hpp"

namespace test_support {

std::filesystem::path artifacts_dir()
{
    const char* world = std::getenv("WORLD_ARTIFACTS");
    std::filesystem::path dir = world && *world ? std::filesystem::path(world)
                                                : std::filesystem::current_path() / "test-artifacts";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

std::filesystem::path save_screenshot(std::string_view file_name, std::optional<unsigned long> x_window)
{
    std::filesystem::path path(file_name);
    if (path.is_relative())
        path = artifacts_dir() / path;
    const std::string window = x_window ? std::to_string(*x_window) : std::string("root");
    try {
        auto child = ChildProcess::spawn({"import", "-window", window, "png:" + path.string()});
        const auto status = child->wait(std::chrono::seconds(10));
        if (status != 0) {
            std::cerr << "save_screenshot: import " << (status ? "failed" : "timed out") << ": "
                      << child->stderr_text() << '\n';
            return {};
        }
    } catch (const std::exception& error) {
        std::cerr << "save_screenshot: " << error.what() << '\n';
        return {};
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) == 0) {
        std::cerr << "save_screenshot: no image at " << path << '\n';
        return {};
    }
    return path;
}

}  // namespace test_support
