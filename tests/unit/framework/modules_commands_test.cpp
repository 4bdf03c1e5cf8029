// The built-in modules' command table, which the permission manifests are built from: its default
// entries must be exactly the commands that pages are granted, and nothing else may be default.
#include <framework/module_commands.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using framework::modules::find_module_command;
using framework::modules::InDefaultSet;
using framework::modules::module_commands_of;

// Compares the built-in command table with a hand-kept copy of each module's default commands and
// its total number of commands. Any command that joins, leaves or changes its default flag
// therefore fails here until the list is changed deliberately. The last test checks that lookups
// match module and command together.
struct Case {
    std::string_view name;
    std::string_view module;
    // Compared element by element, so it must be in byte order, like the table. An underscore
    // sorts before lower-case letters, which puts set_as_window_menu ahead of
    // set_as_windows_menu_for_nsapp.
    std::vector<std::string_view> defaults;
    // Counts the commands outside the default set too, so adding one of those is noticed although
    // the defaults list stays equal. For window, 28 of 78 are default, which leaves 50 that are
    // not.
    std::size_t total;
};

const Case k_cases[] = {
    { "app", "app",
      { "bundle_type", "framework_version", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version" },
      15 },
    { "event", "event", { "emit", "emit_to", "listen", "unlisten" }, 4 },
    { "image", "image", { "from_bytes", "from_path", "new", "rgba", "size" }, 5 },
    { "menu", "menu",
      { "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
        "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
        "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
        "text" },
      22 },
    { "path", "path",
      { "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory" }, 8 },
    { "resources", "resources", { "close" }, 1 },
    { "tray", "tray",
      { "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible" },
      12 },
    { "webview", "webview", { "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size" },
      18 },
    { "window", "window",
      { "activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
        "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
        "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title" },
      78 },
};

class ModuleDefaults : public testing::TestWithParam<Case> { };

TEST_P(ModuleDefaults, DefaultSetIsExactlyTheGrantedCommands)
{
    const Case& c = GetParam();
    std::vector<std::string_view> defaults;
    // Keeps the table's own order instead of sorting, so a misplaced table entry fails the
    // comparison as well.
    for (const auto& entry : module_commands_of(c.module)) {
        if (entry.in_default_set == InDefaultSet::Yes)
            defaults.push_back(entry.command);
    }
    EXPECT_EQ(defaults, c.defaults); // both in ascending byte order
    EXPECT_EQ(module_commands_of(c.module).size(), c.total);
}

// The case name ends up in the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleDefaults, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ModuleCommandTable, UnknownNamesAreNotFound)
{
    EXPECT_EQ(find_module_command("window", "no_such_command"), nullptr);
    // Here the command is real but the module name is one letter too long, so a prefix match would
    // be caught.
    EXPECT_EQ(find_module_command("windows", "title"), nullptr);
    EXPECT_EQ(find_module_command("", ""), nullptr);
    // An unknown module yields an empty range, so callers can loop over the result without
    // checking first.
    EXPECT_TRUE(module_commands_of("shell").empty());
    // A command of one module is not found under another.
    EXPECT_EQ(find_module_command("tray", "popup"), nullptr);
}

} // namespace
