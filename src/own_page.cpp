#include "own_page.hpp"

#include "start_address.hpp"

#include <framework/url.hpp>

namespace shell {

namespace {

bool on_platform_https(std::string_view address)
{
    auto url = framework::Url::parse(address);
    return url && is_platform_https(*url);
}

} // namespace

bool is_own_page_for(std::string_view window_label, std::string_view stamped_address,
                     std::optional<std::string_view> current_address)
{
    if (window_label != "main" || !current_address)
        return false;
    return on_platform_https(stamped_address) && on_platform_https(*current_address);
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
