#pragma once

#include "framework/access.hpp"
#include "framework/assets.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace framework {

struct ProductConfig {
    std::string product_name;
    std::string version;
    std::string identifier; // also names the XDG data and cache directories of website data
    std::string frontend_dist;
    std::optional<std::string> content_security_policy; // none: no policy is added
    bool freeze_prototype = false;
    bool with_global_api = true; // inject the global page API into every page
    std::vector<std::string> bundle_icons;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
    // Parses "MAJOR.MINOR.PATCH[-pre][+build]"; none on anything else.
    static std::optional<SemVer> parse(std::string_view text);
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string executable_name;
};

// A window icon: RGBA bytes, borrowed static data.
struct Icon {
    const unsigned char* rgba = nullptr;
    int width = 0;
    int height = 0;
};

enum class ScriptPattern { Plain, Isolation };

// Everything the application hands the framework at start-up.
struct Context {
    ProductConfig config;
    AssetSet assets;
    Icon default_icon;
    PackageInfo package;
    ScriptPattern pattern = ScriptPattern::Plain;
    AccessTables acl;
    // Scripts injected into every page (top frame, document start) when with_global_api is set.
    std::vector<std::string> global_api_scripts;
};

// The framework's global page API, exposed as `window.<global_name>` with invoke, listen and emit.
// The result goes into Context::global_api_scripts.
std::string global_api_script(std::string_view global_name);

// The framework's own version, answered by its version query.
std::string_view framework_version();

} // namespace framework
