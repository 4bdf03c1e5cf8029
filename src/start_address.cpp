#include "start_address.hpp"

#include "text_utf8.hpp"

#include <framework/url.hpp>
#include <lorvane/build_settings.hpp>

namespace shell {

std::string choose_start_address(std::optional<std::string_view> first_argument)
{
    const std::string builtin(build_settings::BUILTIN_START_ADDRESS);
    // The start address ends up inside a script literal and a window address; bytes that are not
    // text have no business there, so such an argument is dropped like any other rejected one.
    if (!first_argument || !is_valid_utf8(*first_argument))
        return builtin;
    auto candidate = framework::Url::parse(*first_argument);
    auto reference = framework::Url::parse(builtin);
    if (!candidate || !reference)
        return builtin;
    auto host = candidate->host();
    auto reference_host = reference->host();
    if (candidate->scheme() != "https" || !host || !reference_host || *host != *reference_host)
        return builtin;
    return std::string(*first_argument);
}

} // namespace shell
