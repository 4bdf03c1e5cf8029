#include "locale_env.hpp"

#include "text_utf8.hpp"

#include <lorvane/build_settings.hpp>
#include <signin/locale.hpp>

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
    if (!value || !is_valid_utf8(*value))
        return std::nullopt;
    return std::string_view(*value);
}

std::array<const std::optional<std::string>*, 3> locale_variables(const LocaleEnv& env)
{
    return { &env.lc_all, &env.lc_messages, &env.lang };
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
            if (auto trimmed = trim_unicode(*value); !trimmed.empty()) {
                locale = trimmed;
                break;
            }
        }
    }
    if (!locale || *locale == "C" || *locale == "POSIX" || locale->starts_with("C."))
        return std::string(kLatinDisplayName);

    std::string_view tag = *locale;
    if (auto language = usable(env.language)) {
        std::string_view rest = trim_unicode(*language);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto piece = trim_unicode(rest.substr(0, colon));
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
