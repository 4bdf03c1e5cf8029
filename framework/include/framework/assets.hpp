#pragma once

#include "framework/result.hpp"

#include <cstddef>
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

// The set of files served as local content, keyed by absolute path ("/index.html").
class AssetSet {
public:
    void add(std::string path, EmbeddedAsset asset) { m_assets.emplace(std::move(path), asset); }
    bool contains(std::string_view path) const { return m_assets.find(std::string(path)) != m_assets.end(); }
    // The decompressed bytes of `path`, or Error "not found" for a path the set does not list.
    Result<std::vector<unsigned char>> load(std::string_view path) const;
    const EmbeddedAsset* find(std::string_view path) const;
    std::vector<std::string> paths() const;

private:
    std::map<std::string, EmbeddedAsset> m_assets;
};

} // namespace framework
