#include "own_page.hpp"

#include "startup/start_address.hpp"

#include <framework/caller.hpp>
#include <framework/url.hpp>

namespace shell {

namespace {

bool on_platform_https(std::string_view address)
{
    auto url = framework::Url::parse(address);
    return url && is_platform_https(*url);
}

bool own_page(std::string_view window_label, const framework::Url* stamped,
              std::optional<std::string_view> current_address)
{
    if (window_label != "main" || !stamped || !current_address)
        return false;
    return is_platform_https(*stamped) && on_platform_https(*current_address);
}

} // namespace

bool is_own_page_for(std::string_view window_label, std::string_view stamped_address,
                     std::optional<std::string_view> current_address)
{
    auto stamped = framework::Url::parse(stamped_address);
    return own_page(window_label, stamped ? &*stamped : nullptr, current_address);
}

bool is_own_page(const framework::Invoke& call)
{
    auto window = framework::window_of(call);
    if (!window)
        return false;
    auto current = framework::webview_of(call).url();
    if (!current)
        return false;
    // The framework parsed the stamped address for its access check already.
    return own_page(window->label(), call.origin(), *current);
}

} // namespace shell
