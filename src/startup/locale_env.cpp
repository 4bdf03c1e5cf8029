#include "startup/locale_env.hpp"

#include <lorvane/build_settings.hpp>
#include <signin/locale.hpp>
#include <signin/text.hpp>

#include <glib.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace shell {

namespace {

constexpr std::string_view kLatinDisplayName = "Lorvane";

std::optional<std::string> read_env(const char* name)
{
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

// The value when it is set and valid UTF-8.
std::optional<std::string_view> usable(const std::optional<std::string>& value)
{
    if (!value || !signin::is_utf8(*value))
        return std::nullopt;
    return std::string_view(*value);
}

std::array<const std::optional<std::string>*, 3> locale_variables(const LocaleEnv& env)
{
    return { &env.lc_all, &env.lc_messages, &env.lang };
}

// Full, locale-independent Unicode lower-casing of valid UTF-8 `text`, without the conditional
// final-sigma rule (it needs a cased letter before the sigma, so it never touches the two-byte
// texts the boot language keeps).
std::string unicode_lower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto c = signin::decode_utf8_char(text);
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

} // namespace

LocaleEnv LocaleEnv::from_process()
{
    return { read_env("LANGUAGE"), read_env("LC_ALL"), read_env("LC_MESSAGES"), read_env("LANG") };
}

std::string localized_display_name(const LocaleEnv& env)
{
    std::optional<std::string_view> locale;
    for (const auto* variable : locale_variables(env)) {
        if (auto value = usable(*variable)) {
            if (auto trimmed = signin::trim_unicode_whitespace(*value); !trimmed.empty()) {
                locale = trimmed;
                break;
            }
        }
    }
    if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return std::string(kLatinDisplayName);

    std::string_view tag = *locale;
    if (auto language = usable(env.language)) {
        std::string_view rest = signin::trim_unicode_whitespace(*language);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto piece = signin::trim_unicode_whitespace(rest.substr(0, colon));
            if (!piece.empty()) {
                tag = piece;
                break;
            }
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::string(signin::is_persian_tag(tag) ? build_settings::PERSIAN_DISPLAY_NAME : kLatinDisplayName);
}

std::string boot_language(const LocaleEnv& env)
{
    for (const auto* variable : locale_variables(env)) {
        auto value = usable(*variable);
        if (!value)
            continue;
        auto head = value->substr(0, value->find_first_of("_.-@"));
        auto lowered = unicode_lower(head);
        if (lowered.size() == 2)
            return lowered;
    }
    return {};
}

} // namespace shell
