// The product configuration and the assembly of the application context.
#include "app_context.hpp"

#include <lorvane/build_settings.hpp>

#include <glib.h>

#include <string>

namespace config {

namespace assets {
extern const unsigned char index_html[];
extern const std::size_t index_html_size;
} // namespace assets

namespace icon {
extern const unsigned char default_window_icon[];
extern const std::size_t default_window_icon_size;
} // namespace icon

framework::Icon default_window_icon()
{
    // The build checks the raw icon's size; this guards a build that skipped that check.
    g_assert(icon::default_window_icon_size == DEFAULT_WINDOW_ICON_BYTES);
    return framework::Icon { icon::default_window_icon, DEFAULT_WINDOW_ICON_SIZE, DEFAULT_WINDOW_ICON_SIZE };
}

framework::AssetSet embedded_assets()
{
    framework::AssetSet set;
    set.add("/index.html", framework::EmbeddedAsset { assets::index_html, assets::index_html_size, "text/html" });
    return set;
}

AppContext build_context(framework::AssetSet assets, framework::AccessTables access)
{
    AppContext context;

    auto& product = context.config;
    product.product_name = std::string(PRODUCT_NAME);
    product.version = std::string(PRODUCT_VERSION);
    product.identifier = std::string(build_settings::APP_IDENTIFIER);
    product.frontend_dist = std::string(FRONTEND_DIST);
    product.content_security_policy = std::nullopt;
    product.freeze_prototype = false;
    product.with_global_api = true;
    product.bundle_icons = { "32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico" };

    context.assets = std::move(assets);

    auto& package = context.package;
    package.name = std::string(PRODUCT_NAME);
    auto version = framework::SemVer::parse(PRODUCT_VERSION);
    if (!version)
        g_error("the product version %s is not a semantic version", std::string(PRODUCT_VERSION).c_str());
    package.version = std::move(*version);
    package.authors = std::string(PACKAGE_AUTHORS);
    package.description = std::string(PACKAGE_DESCRIPTION);
    package.executable_name = std::string(build_settings::EXECUTABLE_NAME);

    context.default_icon = default_window_icon();
    context.pattern = framework::ScriptPattern::Plain;
    context.acl = access;
    context.global_api_scripts = { framework::global_api_script(GLOBAL_API_NAME) };
    return context;
}

} // namespace config
