#include "text_utf8.hpp"

#include <glib.h>

namespace shell {

std::string unicode_lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto c = decode_utf8_char(text);
        text.remove_prefix(c.length);
        // GLib's per-character mapping is the simple one; the only unconditional full mapping
        // that differs is U+0130, which becomes 'i' followed by a combining dot above.
        if (c.code_point == 0x0130) {
            out += "i\xcc\x87";
            continue;
        }
        char buf[6];
        auto n = g_unichar_to_utf8(g_unichar_tolower(c.code_point), buf);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

} // namespace shell
