#include "startup/start_address.hpp"


#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>
#include <signin/text.hpp>

namespace shell {

const framework::Url* builtin_start_url()
{
    static const framework::Result<framework::Url> parsed = framework::Url::parse(build_settings::BUILTIN_START_ADDRESS);
    return parsed && parsed->host() ? &*parsed : nullptr;
}

bool is_platform_https(const framework::Url& url)
{
    const framework::Url* builtin = builtin_start_url();
    if (!builtin || url.scheme() != "https")
        return false;
    auto host = url.host();
    return host && *host == *builtin->host();
}

std::string choose_start_address(std::optional<std::string_view> first_argument)
{
    const std::string builtin(build_settings::BUILTIN_START_ADDRESS);
    // The start address ends up inside a script literal and a window address; bytes that are not
    // text have no business there, so such an argument is dropped like any other rejected one.
    if (!first_argument || !signin::is_utf8(*first_argument))
        return builtin;
    auto candidate = framework::Url::parse(*first_argument);
    if (!candidate || !is_platform_https(*candidate))
        return builtin;
    return std::string(*first_argument);
}

} // namespace shell
