#pragma once

#include "framework/result.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// One embedded file, brotli-compressed at build time. The bytes are static data, not owned.
struct EmbeddedAsset {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::string_view mime_type;
};

// The set of files served as local content, keyed by absolute path ("/index.html"). Built once
// before the application starts, then read from any thread.
class AssetSet {
public:
    // Adds (or keeps the first) file under `path`. The bytes stay borrowed.
    void add(std::string path, EmbeddedAsset asset) { m_assets.emplace(std::move(path), asset); }
    bool contains(std::string_view path) const { return m_assets.find(path) != m_assets.end(); }
    // The decompressed bytes of `path`; Error "not found" for a path the set does not list, or
    // "corrupt asset <path>" when the embedded stream does not decode. Any thread.
    Result<std::vector<unsigned char>> load(std::string_view path) const;
    // The entry of `path` (compressed bytes and MIME type), or nullptr. Any thread.
    const EmbeddedAsset* find(std::string_view path) const;
    // The decompressed bytes of an entry find() gave, for a caller that needs the entry too:
    // load's "corrupt asset <path>" error, with `path` the entry's path. Any thread.
    static Result<std::vector<unsigned char>> decompress(const EmbeddedAsset& asset, std::string_view path);
    // Every listed path, in ascending order.
    std::vector<std::string> paths() const;

private:
    std::map<std::string, EmbeddedAsset, std::less<>> m_assets;
};

} // namespace framework
