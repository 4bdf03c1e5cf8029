/*
 * Builds the page script from the embedded bytes by putting a domain, as a JavaScript literal,
 * where the quoted placeholder stands.
 */
#include "windows/page_script.hpp"

#include "windows/init_script.hpp"

#include <lorvane/build_settings.hpp>

#include <cstddef>

namespace shell {

extern const unsigned char page_script[];
extern const std::size_t page_script_size;

namespace {

// The placeholder in scripts/page-script.js, quotes included.
constexpr std::string_view kDomainPlaceholder = "\"@LORVANE_PLATFORM_DOMAIN@\"";

} // namespace

std::string page_script_for_domain(std::string_view domain)
{
    std::string script(reinterpret_cast<const char*>(page_script), page_script_size);
    const std::string literal = js_string_literal(domain);
    // The search goes on behind the inserted literal; a domain equal to the placeholder's inner
    // text would otherwise be found again without end.
    for (auto at = script.find(kDomainPlaceholder); at != std::string::npos;
         at = script.find(kDomainPlaceholder, at + literal.size()))
        script.replace(at, kDomainPlaceholder.size(), literal);
    return script;
}

std::string_view page_script_text()
{
    static const std::string script = page_script_for_domain(build_settings::PLATFORM_DOMAIN);
    return script;
}

} // namespace shell
