// The embedded asset set: brotli-compressed files served as local content.
#include "framework/assets.hpp"

#include <brotli/decode.h>
#include <cwrap/gunique.hpp>

// The deleter table's entry for brotli's decoder, which only this layer links.
template <>
struct cwrap::GUniqueDeleter<BrotliDecoderState> {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

namespace framework {

Result<std::vector<unsigned char>> AssetSet::decompress(const EmbeddedAsset& asset, std::string_view path)
{
    cwrap::GUnique<BrotliDecoderState> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!state)
        throw std::bad_alloc();
    std::vector<unsigned char> out;
    // Text compresses several-fold; start near the likely size and grow geometrically.
    out.resize(asset.size * 4 + 256);
    std::size_t available_in = asset.size;
    const std::uint8_t* next_in = asset.data;
    std::size_t written = 0;
    for (;;) {
        std::size_t available_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        auto status = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                                    nullptr);
        written = static_cast<std::size_t>(next_out - out.data());
        if (status == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0)
                break; // trailing bytes after the stream: the asset is damaged
            out.resize(written);
            return out;
        }
        if (status == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        break; // an error, or the stream ended early (needs more input)
    }
    return fail("corrupt asset " + std::string(path));
}

const EmbeddedAsset* AssetSet::find(std::string_view path) const
{
    auto it = m_assets.find(path);
    return it == m_assets.end() ? nullptr : &it->second;
}

Result<std::vector<unsigned char>> AssetSet::load(std::string_view path) const
{
    const EmbeddedAsset* asset = find(path);
    if (asset == nullptr)
        return fail("not found");
    return decompress(*asset, path);
}

std::vector<std::string> AssetSet::paths() const
{
    std::vector<std::string> out;
    out.reserve(m_assets.size());
    for (const auto& [path, asset] : m_assets)
        out.push_back(path);
    return out;
}

} // namespace framework
