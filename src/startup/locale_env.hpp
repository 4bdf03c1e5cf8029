#pragma once

#include <optional>
#include <string>

namespace shell {

// The locale variables that decide the display name and the boot language. A variable that is
// unset holds none; values are kept as raw bytes, and the rules below treat a value that is not
// valid UTF-8 as unset.
struct LocaleEnv {
    std::optional<std::string> language; // LANGUAGE
    std::optional<std::string> lc_all; // LC_ALL
    std::optional<std::string> lc_messages; // LC_MESSAGES
    std::optional<std::string> lang; // LANG

    // Reads the four variables from the process environment. Main thread, or any thread once
    // nobody writes the environment any more.
    static LocaleEnv from_process();
};

// The main window's title: build_settings::PERSIAN_DISPLAY_NAME when the language the locale
// names is Persian, else "Lorvane". The locale is the first of LC_ALL, LC_MESSAGES, LANG that is
// not blank; with none, or with the C or POSIX locale, the result is "Lorvane". Otherwise the
// first non-blank piece of LANGUAGE (split at ':') names the language, or the locale does.
// Pure; any thread.
std::string localized_display_name(const LocaleEnv& env);

// The language the page is told about at start: the first of LC_ALL, LC_MESSAGES, LANG whose
// value, cut before the first '_', '.', '-' or '@' and lower-cased, is exactly two bytes long;
// the empty text when none is. LANGUAGE is not read. Pure; any thread.
std::string boot_language(const LocaleEnv& env);

} // namespace shell
