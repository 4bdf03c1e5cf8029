#include "own_page.hpp"

#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>

namespace shell {

namespace {

bool on_platform_host(std::string_view address, std::string_view platform_host)
{
    auto url = framework::Url::parse(address);
    if (!url || url->scheme() != "https")
        return false;
    auto host = url->host();
    return host && *host == platform_host;
}

} // namespace

bool is_own_page_for(std::string_view window_label, std::string_view stamped_address,
                     std::optional<std::string_view> current_address)
{
    auto builtin = framework::Url::parse(build_settings::BUILTIN_START_ADDRESS);
    if (!builtin || !builtin->host())
        return false;
    if (window_label != "main" || !current_address)
        return false;
    return on_platform_host(stamped_address, *builtin->host()) && on_platform_host(*current_address, *builtin->host());
}

bool is_own_page(const framework::Invoke& call)
{
    auto window = call.window();
    if (!window)
        return false;
    auto current = call.webview().url();
    if (!current)
        return false;
    return is_own_page_for(window->label(), call.origin_url(), *current);
}

} // namespace shell
