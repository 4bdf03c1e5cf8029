#include "windows/init_script.hpp"


#include <signin/text.hpp>
#include <glib.h>

#include <cstdio>

namespace shell {

namespace {

bool needs_code_point_escape(char32_t c)
{
    switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
        return true;
    case G_UNICODE_SPACE_SEPARATOR:
        return c != ' ';
    default:
        return false;
    }
}

void append_code_point_escape(std::string& out, char32_t c)
{
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out.append(buf, static_cast<std::size_t>(n));
}

} // namespace

std::string js_string_literal(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    while (!text.empty()) {
        auto c = signin::decode_utf8_char(text);
        auto bytes = text.substr(0, c.length);
        // Shortened before the switch, so in the NUL case text.front() is already the byte after
        // the NUL.
        text.remove_prefix(c.length);
        if (!c.valid) {
            append_code_point_escape(out, 0xfffd);
            continue;
        }
        switch (c.code_point) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case 0:
            if (!text.empty() && text.front() >= '0' && text.front() <= '9')
                append_code_point_escape(out, 0);
            else
                out += "\\0";
            break;
        default:
            if (needs_code_point_escape(c.code_point))
                append_code_point_escape(out, c.code_point);
            else
                out += bytes;
        }
    }
    out.push_back('"');
    return out;
}

std::string build_init_script(std::string_view start_address, std::string_view boot_language,
                              std::string_view page_script)
{
    std::string script = "window.__KV_PANEL_URL=";
    script += js_string_literal(start_address);
    script += ";\nwindow.__KV_BOOT_LANG=";
    script += js_string_literal(boot_language);
    script += ";\n";
    script += page_script;
    return script;
}

} // namespace shell
