/*
 * Compares the application context, built from the embedded assets and the shell's access tables,
 * with the files in the source tree. `context()` builds it once and the tests share it, while
 * `read_file` loads the files to compare, found through `LORVANE_SOURCE_DIR`. A source file and
 * its embedded form therefore have to change together.
 */
#include "app_context.hpp"
#include "command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A file that is missing or can't be opened gives an empty vector, not an error, so callers check
// the size before they trust a comparison.
std::vector<unsigned char> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

const config::AppContext& context()
{
    static const config::AppContext built = config::build_context(config::embedded_assets(), shell::access_tables());
    return built;
}

TEST(ProductConfig, BundleIconsExist)
{
    for (const auto& name : context().config.bundle_icons)
        EXPECT_FALSE(read_file(LORVANE_SOURCE_DIR "/icons/" + name).empty()) << name;
}

// The one placeholder page, stored compressed, decodes to the file in dist-stub/.
TEST(Assets, OnlyThePlaceholderPageCompressed)
{
    const auto& assets = context().assets;
    EXPECT_EQ(assets.paths(), std::vector<std::string> { "/index.html" });
    const auto* entry = assets.find("/index.html");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mime_type, "text/html");
    auto source = read_file(LORVANE_SOURCE_DIR "/dist-stub/index.html");
    ASSERT_FALSE(source.empty());
    // `size` is the stored size, so being smaller than the source shows that the page is held
    // compressed.
    EXPECT_LT(entry->size, source.size());
    auto loaded = assets.load("/index.html");
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    EXPECT_EQ(*loaded, source);
    EXPECT_FALSE(assets.load("/other.html").has_value());
}

// The default window icon is the 32 x 32 RGBA file, borrowed, not copied.
TEST(DefaultIcon, Is32By32Rgba)
{
    const auto& icon = context().default_icon;
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    ASSERT_NE(icon.rgba, nullptr);
    EXPECT_EQ(icon.rgba, config::default_window_icon().rgba);
    auto file = read_file(LORVANE_SOURCE_DIR "/icons/32x32.rgba");
    // 32 x 32 pixels of 4 bytes make 4096. The size is asserted first because `std::equal` reads
    // as many bytes from `icon.rgba` as the file has.
    ASSERT_EQ(file.size(), 4096u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), icon.rgba));
}

} // namespace
