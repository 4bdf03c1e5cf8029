// The embedded asset set: brotli streams decode to the original bytes; unknown paths are not found.
#include "framework/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace framework {
namespace {

// Compresses texts with brotli at run time and checks that an AssetSet gives the original bytes
// back, finds only exact paths and reports damaged streams. The fixture fills its buffers first
// and then registers them by pointer and length, so the buffers have to stay in place while the
// set is used. The corruption test builds its own set from altered copies of the fixture's
// streams.
std::vector<unsigned char> compress(std::string_view text)
{
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
    std::size_t size = out.size();
    bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

class AssetSetTest : public testing::Test {
protected:
    // Each line is 26 bytes long, so the large page comes to 520,000 bytes, while the repetition
    // keeps its compressed stream tiny.
    void SetUp() override
    {
        // Highly compressible: decoding must grow its output buffer several times.
        for (int i = 0; i < 20000; ++i)
            m_big += "<p>placeholder line " + std::to_string(i % 7) + "</p>\n";
        m_small_data = compress(m_small);
        m_big_data = compress(m_big);
        m_set.add("/index.html", { m_small_data.data(), m_small_data.size(), "text/html" });
        m_set.add("/big.html", { m_big_data.data(), m_big_data.size(), "text/html" });
    }

    std::string m_small = "<!doctype html><title>Lorvane</title>";
    std::string m_big;
    // Declared before m_set, hence destroyed after it, so the registered pointers never outlive
    // their bytes. Resizing either vector after SetUp could move its storage.
    std::vector<unsigned char> m_small_data, m_big_data;
    AssetSet m_set;
};

TEST_F(AssetSetTest, LoadDecompresses)
{
    auto small = m_set.load("/index.html");
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_EQ(std::string(small->begin(), small->end()), m_small);
    auto big = m_set.load("/big.html");
    ASSERT_TRUE(big.has_value()) << big.error().message;
    EXPECT_EQ(big->size(), m_big.size());
    EXPECT_TRUE(std::equal(big->begin(), big->end(), m_big.begin()));
}

TEST_F(AssetSetTest, FindsOnlyListedPaths)
{
    const EmbeddedAsset* found = m_set.find("/index.html");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mime_type, "text/html");
    EXPECT_TRUE(m_set.contains("/index.html"));
    // Near misses of a real path: lookup adds no slash, ignores no case, strips no trailing slash
    // and does not map "/" to the index page.
    for (std::string_view path : { "/", "index.html", "/index.htm", "/INDEX.html", "/index.html/", "" }) {
        EXPECT_EQ(m_set.find(path), nullptr) << path;
        auto r = m_set.load(path);
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_EQ(r.error().message, "not found");
    }
    // The paths come back sorted, not in the order added: SetUp registers the index page first.
    EXPECT_EQ(m_set.paths(), (std::vector<std::string> { "/big.html", "/index.html" }));
}

TEST_F(AssetSetTest, CorruptStreamsAreErrors)
{
    std::vector<unsigned char> truncated(m_big_data.begin(), m_big_data.begin() + m_big_data.size() / 2);
    std::vector<unsigned char> garbage = { 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x13 };
    // A complete, valid stream with one extra byte. A decoder that stops at the end of the stream
    // would accept it, so this row demands that leftover input is noticed too.
    std::vector<unsigned char> trailing = m_small_data;
    trailing.push_back(0x42);
    AssetSet set;
    set.add("/truncated", { truncated.data(), truncated.size(), "text/html" });
    set.add("/garbage", { garbage.data(), garbage.size(), "text/html" });
    set.add("/trailing", { trailing.data(), trailing.size(), "text/html" });
    for (std::string_view path : { "/truncated", "/garbage", "/trailing" }) {
        auto r = set.load(path);
        ASSERT_FALSE(r.has_value()) << path;
        EXPECT_EQ(r.error().message, "corrupt asset " + std::string(path));
    }
}

} // namespace
} // namespace framework
