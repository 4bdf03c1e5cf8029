/*
 * Compares only the part of a tag before its first separator, ignoring ASCII case, so
 * "FA_IR.UTF-8" counts as Persian and "fab" does not.
 */
#include "signin/locale.hpp"

#include "signin/text.hpp"

#include <array>
#include <string>

namespace signin {

bool is_persian_tag(std::string_view tag)
{
    tag = trim_unicode_whitespace(tag);
    if (tag.empty())
        return false;
    // Without a separator, npos keeps the whole tag; a leading one leaves nothing, which matches
    // no code.
    tag = tag.substr(0, tag.find_first_of("-.@_"));
    std::string language(tag);
    for (char& ch : language) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    constexpr std::array<std::string_view, 5> persian { "fa", "fas", "per", "pes", "prs" };
    for (const std::string_view code : persian) {
        if (language == code)
            return true;
    }
    return false;
}

} // namespace signin
