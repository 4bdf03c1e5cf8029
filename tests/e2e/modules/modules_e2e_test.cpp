// End-to-end tests of the built-in modules: real windows under X, real pages calling the module
// commands through the layer's page API, IPC and access check. The test application
// (modules_e2e_app) is started once with every case's call and prints every answer; each case
// then judges its own answer.
#include "access_tables.hpp"

#include <framework/json.hpp>

#include <gtest/gtest.h>

#include <glib.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using framework::Json;

// How a case judges its answer. `all` holds every case's outcome by name, for the cases that
// compare two answers.
using Check = std::function<void(const Json& value, const Json& all)>;

// One row serves twice: name, window, command and args become one entry of the call list in
// outcomes(), while ok, expected and check judge the answer in the Answers test. The view members
// are not owned, so they must point at text that lives as long as the table, as string literals
// do.
struct Case {
    std::string_view name;
    std::string_view window; // the window whose page makes the call
    std::string_view command;
    std::string_view args; // JSON text
    bool ok; // answered with a value (true) or an error (false)
    // JSON text of the value or the error; ignored when `check` is set. Owned, because some rows
    // build it (not_available) and a view of that temporary would dangle.
    std::string expected;
    // Runs only after `ok` has matched, and gets the answer's value rather than the whole outcome.
    // Rows without it are compared as parsed JSON, so spacing in `expected` does not matter.
    Check check = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Case. Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command << " " << c.args << " from " << c.window; }

// getenv returns null for an unset variable, and building a std::string from null is undefined, so
// unset and empty both come back as "".
std::string env_or_empty(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Compares labels without regard to their order. An array such as
// ["main","main","second","hidden"] collapses to the expected set of three, and only the size
// check, 4 against 3, shows the repeated label.
void expect_label_set(const Json& value, std::set<std::string> expected)
{
    // A fatal assertion leaves only this helper, not the test that called it. Here it keeps the
    // loop from reading a value that is not an array.
    ASSERT_TRUE(value.is_array()) << value.dump();
    std::set<std::string> got;
    for (const Json& label : value)
        got.insert(label.get<std::string>());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(value.size(), expected.size()) << "a label is listed twice";
}

// For positions whose exact numbers depend on the window manager or the pointer: it checks the
// shape and leaves ranges to the caller. Both coordinates must be whole numbers, so 10.5 fails.
void expect_position(const Json& value)
{
    ASSERT_TRUE(value.is_object()) << value.dump();
    ASSERT_TRUE(value.contains("x") && value.contains("y")) << value.dump();
    EXPECT_TRUE(value["x"].is_number_integer() && value["y"].is_number_integer()) << value.dump();
}

// The display of the test world is one 1920 x 1080 screen at scale 1.
void expect_world_monitor(const Json& value)
{
    ASSERT_TRUE(value.is_object()) << value.dump();
    EXPECT_EQ(value["size"], Json::parse(R"({"width":1920,"height":1080})"));
    EXPECT_EQ(value["position"], Json::parse(R"({"x":0,"y":0})"));
    EXPECT_EQ(value["scaleFactor"], Json(1.0));
    // The key must be present even when the monitor has no name, in which case its value is null.
    ASSERT_TRUE(value.contains("name"));
    EXPECT_TRUE(value["name"].is_null() || value["name"].is_string());
    const Json& area = value["workArea"];
    ASSERT_TRUE(area.is_object()) << value.dump();
    // Panels may take space from the screen, so the work area is only bounded by it and not pinned
    // to an exact size.
    EXPECT_LE(area["size"]["width"].get<long long>(), 1920);
    EXPECT_LE(area["size"]["height"].get<long long>(), 1080);
    EXPECT_GE(area["position"]["x"].get<long long>(), 0);
}

// Builds a check that demands the same value as another row's answer. The lambda keeps a view of
// the name and not a copy, so pass a literal. It compares values only; whether the other call
// succeeded is judged by that row's own test.
Check same_as(std::string_view other)
{
    return [other](const Json& value, const Json& all) {
        // The other row must be in the table under exactly this name. A renamed row ends the check
        // here, before the lookup of its value.
        ASSERT_TRUE(all.contains(other));
        EXPECT_EQ(value, all[std::string(other)]["value"]);
    };
}

// Gives JSON text and not the bare message, because `expected` is parsed before it is compared.
// For plugin:tray|new the result is "plugin:tray|new is not available in this shell" with the
// double quotes as part of the string.
std::string not_available(std::string_view command) { return "\"" + std::string(command) + " is not available in this shell\""; }

// Each name is the key of its answer and also the suffix of its GoogleTest name, so names must be
// unique and use only letters, digits and underscores. Some checks look up other rows by name
// (InnerPosition, AvailableMonitors, CurrentMonitor), so renaming one of those means changing its
// users too. A row with an empty `expected` needs a check, since empty text is not valid JSON.
const Case k_cases[] = {
    // app
    { "AppName", "main", "plugin:app|name", "{}", true, R"("mod-e2e")" },
    { "AppVersion", "main", "plugin:app|version", "{}", true, R"("2.3.4")" },
    { "AppIdentifier", "main", "plugin:app|identifier", "{}", true, R"("example.kovra.modtest")" },
    { "FrameworkVersion", "main", "plugin:app|framework_version", "{}", true, "",
      [](const Json& v, const Json&) {
          // The version itself is not pinned, so a framework update does not break this row; only
          // a non-empty string is required.
          ASSERT_TRUE(v.is_string());
          EXPECT_FALSE(v.get<std::string>().empty());
      } },
    { "BundleType", "main", "plugin:app|bundle_type", "{}", true, "null" },
    { "SupportsMultipleWindows", "main", "plugin:app|supports_multiple_windows", "{}", true, "true" },
    { "RegisterListener", "main", "plugin:app|register_listener", R"({"event":"reopen","handler":7})", true, "null" },
    { "RemoveListener", "main", "plugin:app|remove_listener", R"({"event":"reopen","id":7})", true, "null" },
    { "AppSetterNotGranted", "main", "plugin:app|app_hide", "{}", false,
      R"("Command plugin:app|app_hide not allowed by ACL")" },

    // window: the caller, and other windows by label
    { "Title", "main", "plugin:window|title", "{}", true, R"("Modules Test")" },
    { "TitleOfCallerInSecond", "second", "plugin:window|title", "{}", true, R"("Second Window")" },
    { "TitleByLabel", "main", "plugin:window|title", R"({"label":"hidden"})", true, R"("Hidden Window")" },
    { "TitleOfUnknownLabel", "main", "plugin:window|title", R"({"label":"nope"})", false, R"("window not found")" },
    { "TitleWithNonTextLabel", "main", "plugin:window|title", R"({"label":5})", false,
      R"("invalid args `label` for command `plugin:window|title`: invalid type: integer `5`, expected a string")" },
    { "InnerSize", "main", "plugin:window|inner_size", "{}", true, R"({"width":640,"height":480})" },
    { "InnerSizeOfCallerInSecond", "second", "plugin:window|inner_size", "{}", true, R"({"width":320,"height":240})" },
    { "OuterSize", "main", "plugin:window|outer_size", "{}", true, "",
      [](const Json& v, const Json&) {
          // The outer size includes whatever frame the window manager draws, so the 640 x 480
          // content size is a lower bound. Without a frame the two are equal, which also passes.
          ASSERT_TRUE(v.is_object()) << v.dump();
          EXPECT_GE(v["width"].get<long long>(), 640);
          EXPECT_GE(v["height"].get<long long>(), 480);
      } },
    { "InnerPosition", "main", "plugin:window|inner_position", "{}", true, "",
      [](const Json& v, const Json&) { expect_position(v); } },
    { "OuterPosition", "main", "plugin:window|outer_position", "{}", true, "",
      [](const Json& v, const Json& all) {
          expect_position(v);
          // The frame starts at or before the content area.
          const Json& inner = all["InnerPosition"]["value"];
          EXPECT_LE(v["x"].get<long long>(), inner["x"].get<long long>());
          EXPECT_LE(v["y"].get<long long>(), inner["y"].get<long long>());
      } },
    { "ScaleFactor", "main", "plugin:window|scale_factor", "{}", true, "1.0" },
    { "IsMaximized", "main", "plugin:window|is_maximized", "{}", true, "false" },
    { "IsMinimized", "main", "plugin:window|is_minimized", "{}", true, "false" },
    { "IsFullscreen", "main", "plugin:window|is_fullscreen", "{}", true, "false" },
    { "IsResizable", "main", "plugin:window|is_resizable", "{}", true, "true" },
    { "IsMaximizable", "main", "plugin:window|is_maximizable", "{}", true, "true" },
    { "IsMinimizable", "main", "plugin:window|is_minimizable", "{}", true, "true" },
    { "IsClosable", "main", "plugin:window|is_closable", "{}", true, "true" },
    { "IsEnabled", "main", "plugin:window|is_enabled", "{}", true, "true" },
    { "IsAlwaysOnTop", "main", "plugin:window|is_always_on_top", "{}", true, "false" },
    { "IsDecorated", "main", "plugin:window|is_decorated", "{}", true, "true" },
    { "IsDecoratedUndecorated", "main", "plugin:window|is_decorated", R"({"label":"second"})", true, "false" },
    { "IsVisible", "main", "plugin:window|is_visible", "{}", true, "true" },
    { "IsVisibleHidden", "main", "plugin:window|is_visible", R"({"label":"hidden"})", true, "false" },
    { "IsFocused", "main", "plugin:window|is_focused", "{}", true, "",
      [](const Json& v, const Json&) { EXPECT_TRUE(v.is_boolean()) << v.dump(); } },
    { "Theme", "main", "plugin:window|theme", "{}", true, "",
      [](const Json& v, const Json&) { EXPECT_TRUE(v == Json("light") || v == Json("dark")) << v.dump(); } },
    { "GetAllWindows", "main", "plugin:window|get_all_windows", "{}", true, "",
      [](const Json& v, const Json&) { expect_label_set(v, { "main", "second", "hidden" }); } },
    { "AvailableMonitors", "main", "plugin:window|available_monitors", "{}", true, "",
      [](const Json& v, const Json&) {
          ASSERT_TRUE(v.is_array()) << v.dump();
          // Fatal, because v[0] below must exist.
          ASSERT_EQ(v.size(), 1u) << v.dump();
          expect_world_monitor(v[0]);
      } },
    { "CurrentMonitor", "main", "plugin:window|current_monitor", "{}", true, "",
      [](const Json& v, const Json& all) {
          expect_world_monitor(v);
          // The current monitor is a single object and the list holds one, so wrapping it as [v]
          // makes the two comparable as a whole. This also proves that both commands describe a
          // monitor in the same form.
          same_as("AvailableMonitors")(Json::array({ v }), all);
      } },
    { "PrimaryMonitor", "main", "plugin:window|primary_monitor", "{}", true, "", same_as("CurrentMonitor") },
    { "MonitorFromPointInside", "main", "plugin:window|monitor_from_point", R"({"x":1919.5,"y":10})", true, "",
      same_as("CurrentMonitor") },
    { "MonitorFromPointOutside", "main", "plugin:window|monitor_from_point", R"({"x":1920,"y":10})", true, "null" },
    { "MonitorFromPointNegative", "main", "plugin:window|monitor_from_point", R"({"x":-1,"y":-1})", true, "null" },
    { "MonitorFromPointMissingY", "main", "plugin:window|monitor_from_point", R"({"x":1})", false,
      R"("invalid args `y` for command `plugin:window|monitor_from_point`: missing required key y")" },
    { "CursorPosition", "main", "plugin:window|cursor_position", "{}", true, "",
      [](const Json& v, const Json&) {
          expect_position(v);
          EXPECT_GE(v["x"].get<long long>(), 0);
          // The right edge is exclusive: 1919 is the last column. The MonitorFromPoint rows follow
          // the same rule, with x 1919.5 on the screen and x 1920 off it.
          EXPECT_LT(v["x"].get<long long>(), 1920);
      } },
    { "ActivityName", "main", "plugin:window|activity_name", "{}", false,
      not_available("plugin:window|activity_name") },
    { "SceneIdentifier", "main", "plugin:window|scene_identifier", "{}", false,
      not_available("plugin:window|scene_identifier") },
    // Toggled on the window that is never shown, so the other cases' geometry stays put.
    { "InternalToggleMaximize", "main", "plugin:window|internal_toggle_maximize", R"({"label":"hidden"})", true,
      "null" },
    { "WindowSetterNotGranted", "main", "plugin:window|set_size", R"({"value":{"width":1,"height":1}})", false,
      R"("Command plugin:window|set_size not allowed by ACL")" },
    { "WindowUnknownCommand", "main", "plugin:window|bogus", "{}", false, R"("Command plugin:window|bogus not found")" },

    // webview
    { "GetAllWebviews", "main", "plugin:webview|get_all_webviews", "{}", true, "",
      [](const Json& v, const Json&) { expect_label_set(v, { "main", "second", "hidden" }); } },
    { "WebviewSize", "main", "plugin:webview|webview_size", "{}", true, R"({"width":640,"height":480})" },
    { "WebviewSizeOfCallerInSecond", "second", "plugin:webview|webview_size", "{}", true,
      R"({"width":320,"height":240})" },
    { "WebviewPosition", "main", "plugin:webview|webview_position", "{}", true, R"({"x":0,"y":0})" },
    { "WebviewOfUnknownLabel", "main", "plugin:webview|webview_size", R"({"label":"nope"})", false,
      R"("webview not found")" },
    { "ToggleDevtools", "main", "plugin:webview|internal_toggle_devtools", "{}", true, "null" },

    // path
    { "Join", "main", "plugin:path|join", R"({"paths":["a","b/../c","/d"]})", true, R"("a/c/d")" },
    { "JoinNotAList", "main", "plugin:path|join", R"({"paths":"a"})", false,
      R"("invalid args `paths` for command `plugin:path|join`: invalid type: string \"a\", expected a sequence")" },
    { "JoinMissingPaths", "main", "plugin:path|join", "{}", false,
      R"("invalid args `paths` for command `plugin:path|join`: missing required key paths")" },
    { "Resolve", "main", "plugin:path|resolve", R"({"paths":["/x","y",".."]})", true, R"("/x")" },
    { "Normalize", "main", "plugin:path|normalize", R"({"path":"/a//b/./../c/"})", true, R"("/a/c")" },
    { "Basename", "main", "plugin:path|basename", R"({"path":"/a/b.txt","ext":".txt"})", true, R"("b")" },
    { "BasenameOfRoot", "main", "plugin:path|basename", R"({"path":"/"})", false,
      R"("plugin:path|basename: no file name")" },
    { "Dirname", "main", "plugin:path|dirname", R"({"path":"/a/b/c.txt"})", true, R"("/a/b")" },
    { "Extname", "main", "plugin:path|extname", R"({"path":"x.tar.gz"})", true, R"("gz")" },
    { "ExtnameMissingPath", "main", "plugin:path|extname", "{}", false,
      R"("invalid args `path` for command `plugin:path|extname`: missing required key path")" },
    { "IsAbsolute", "main", "plugin:path|is_absolute", R"({"path":"/a"})", true, "true" },
    { "ResolveAppConfig", "main", "plugin:path|resolve_directory", R"({"directory":"appConfig"})", true, "",
      [](const Json& v, const Json&) {
          // The application inherits this process's environment, so both sides build the path from
          // the same variable. The folder below it is the identifier that the AppIdentifier row
          // expects.
          EXPECT_EQ(v, Json(env_or_empty("XDG_CONFIG_HOME") + "/example.kovra.modtest"));
      } },
    { "ResolveAppDataWithPath", "main", "plugin:path|resolve_directory", R"({"directory":"appData","path":"db/x.db"})",
      true, "",
      [](const Json& v, const Json&) {
          // The optional `path` argument is joined below the application's own folder, so
          // "db/x.db" lands after the identifier.
          EXPECT_EQ(v, Json(env_or_empty("XDG_DATA_HOME") + "/example.kovra.modtest/db/x.db"));
      } },
    { "ResolveHome", "main", "plugin:path|resolve_directory", R"({"directory":"home"})", true, "",
      [](const Json& v, const Json&) { EXPECT_EQ(v, Json(env_or_empty("HOME"))); } },
    { "ResolveUnknownDirectory", "main", "plugin:path|resolve_directory", R"({"directory":"nowhere"})", false,
      R"("plugin:path|resolve_directory: unknown directory nowhere")" },

    // modules the shell carries only as names
    { "MenuNew", "main", "plugin:menu|new", "{}", false, not_available("plugin:menu|new") },
    { "MenuPopup", "second", "plugin:menu|popup", R"({"rid":1})", false, not_available("plugin:menu|popup") },
    { "MenuUnknownCommand", "main", "plugin:menu|bogus", "{}", false, R"("Command plugin:menu|bogus not found")" },
    { "TrayNew", "main", "plugin:tray|new", "{}", false, not_available("plugin:tray|new") },
    { "ImageSize", "main", "plugin:image|size", R"({"rid":1})", false, not_available("plugin:image|size") },
    { "ResourcesClose", "main", "plugin:resources|close", R"({"rid":1})", false,
      not_available("plugin:resources|close") },
};

// Every framework command that the shell's own access tables grant to its pages, by full name.
std::vector<std::string> granted_module_commands()
{
    // Copies the names into owned strings, which the sweep then joins into longer names and
    // messages.
    std::vector<std::string> out;
    for (std::string_view name : config::granted_framework_commands())
        out.emplace_back(name);
    return out;
}

// The key of a sweep answer. The space keeps it apart from the keys of the table, whose names
// cannot hold one because they are also test names.
std::string sweep_name(const std::string& command) { return "Granted " + command; }

// Runs the application once with every case's call, then every granted framework command from
// "main" with no arguments (last, so that nothing it toggles moves another case's window), and
// keeps the answers.
const Json& outcomes()
{
    // A function-local static: the first test to ask starts the application, and later tests in
    // the same process reuse the stored answers. Running a single case through a filter therefore
    // still makes every call. If the run fails, the empty object is what gets stored, so the cause
    // is reported once, in the first test, and the others fail with "no answer".
    static const Json all = [] {
        Json calls = Json::array();
        for (const Case& c : k_cases) {
            // The arguments travel as a JSON value and not as text, so the application gets them
            // already nested in the list. Malformed text in a row throws here, before anything is
            // started.
            calls.push_back({ { "name", c.name },
                              { "window", c.window },
                              { "command", c.command },
                              { "args", Json::parse(c.args) } });
        }
        for (const std::string& command : granted_module_commands()) {
            // The maximize toggle goes to the window that is never shown, as in its own case.
            Json args = command == "plugin:window|internal_toggle_maximize" ? Json { { "label", "hidden" } }
                                                                             : Json::object();
            // The sweep has no expected answer at this point; bare_answer_of decides later what
            // each command should have said.
            calls.push_back({ { "name", sweep_name(command) },
                              { "window", "main" },
                              { "command", command },
                              { "args", std::move(args) } });
        }
        // Needs a name of its own because argv points into it until the spawn returns.
        const std::string list = calls.dump();
        // GLib reads the arguments up to the closing null pointer.
        const char* argv[] = { MODULES_E2E_APP, list.c_str(), nullptr };
        gchar* out = nullptr;
        gchar* err = nullptr;
        gint status = 0;
        GError* error = nullptr;
        // Blocks until the application has exited, collecting both output streams and the exit
        // status. The null environment means the child inherits this one, which the XDG and HOME
        // rows depend on. With the default flags the program is not searched for in PATH, so
        // MODULES_E2E_APP has to be a path.
        const gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr,
                                              nullptr, &out, &err, &status, &error);
        // Copied so that the GLib buffers can be freed at once and every return below stays free
        // of cleanup. Both pointers can still be null when the spawn failed.
        std::string output = out ? out : "";
        std::string errors = err ? err : "";
        g_free(out);
        g_free(err);
        if (!spawned) {
            // ADD_FAILURE is used here because the fatal ASSERT macros need a function returning
            // void, and this lambda returns a Json.
            ADD_FAILURE() << "could not start the test application: " << (error ? error->message : "?");
            if (error)
                g_error_free(error);
            return Json::object();
        }
        // A bad exit status is recorded but does not stop the run: if the result line was printed,
        // each case can still be judged on its own answer.
        EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output << errors;
        // The application may print other lines, so the answers are found by their marker.
        const auto at = output.find("RESULT ");
        if (at == std::string::npos) {
            ADD_FAILURE() << "no result from the test application:\n" << output << errors;
            return Json::object();
        }
        const auto end = output.find('\n', at);
        // Takes the text between the marker, 7 characters long, and the end of its line. For
        // "log\nRESULT {}\n", at is 4 and end is 13, so 13 - 4 - 7 = 2 characters are read from
        // position 11, giving "{}". Without a closing newline the rest of the output is taken.
        return Json::parse(output.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7));
    }();
    return all;
}

class ModuleCommand : public testing::TestWithParam<Case> { };

TEST_P(ModuleCommand, Answers)
{
    const Case& c = GetParam();
    const Json& all = outcomes();
    // Fatal, since the lookup below needs the key. It also catches the empty object left by a
    // failed run.
    ASSERT_TRUE(all.contains(c.name)) << "no answer for " << c.command;
    const Json& outcome = all[std::string(c.name)];
    // Checked before the value, because the same field holds the result or the error text
    // depending on `ok`. The whole outcome is printed, so an unexpected error shows its message.
    ASSERT_EQ(outcome["ok"], Json(c.ok)) << outcome.dump();
    if (c.check)
        c.check(outcome["value"], all);
    else
        EXPECT_EQ(outcome["value"], Json::parse(c.expected)) << outcome.dump();
}

// Names each test after its row, for example Modules/ModuleCommand.Answers/Title, instead of by
// its index, so filters keep working when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Modules, ModuleCommand, testing::ValuesIn(k_cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// What a granted command answers a call without arguments: a value, the refusal of a module or
// query this shell does not carry, or the argument error of its first required key.
enum class Bare { Value, NotAvailable, ArgumentError };

// Sorts a command by its name alone. Whatever matches no rule is expected to succeed with an empty
// argument object, so a newly granted command that needs an argument has to be added here, or the
// sweep will demand a value from it.
Bare bare_answer_of(std::string_view command)
{
    // The closing "|" makes the whole module name match: a command of a module called "menubar"
    // would not be taken for one of "menu".
    for (std::string_view module : { "plugin:menu|", "plugin:tray|", "plugin:image|", "plugin:resources|" }) {
        if (command.starts_with(module))
            return Bare::NotAvailable;
    }
    if (command == "plugin:window|activity_name" || command == "plugin:window|scene_identifier")
        return Bare::NotAvailable;
    // These need at least one argument. plugin:path|join, for example, answers {} with an error
    // about the missing key `paths`.
    if (command.starts_with("plugin:path|") || command.starts_with("plugin:event|")
        || command == "plugin:window|monitor_from_point")
        return Bare::ArgumentError;
    return Bare::Value;
}

// The shell grants its pages 92 framework commands; each must reach its module and get that
// module's own answer, never "not found" (a granted name no module implements) nor the access
// refusal (a granted name outside the modules' default sets).
TEST(GrantedModuleCommands, EachIsAnsweredByItsModule)
{
    const Json& all = outcomes();
    const auto granted = granted_module_commands();
    // Pins the size of the grant list, so adding or removing a grant means changing this number on
    // purpose. It is not fatal, so the sweep still runs after a mismatch.
    EXPECT_EQ(granted.size(), 92u);
    for (const std::string& command : granted) {
        // Adds the command to every failure message in this pass of the loop, which would
        // otherwise not say which command it was about.
        SCOPED_TRACE(command);
        const std::string name = sweep_name(command);
        ASSERT_TRUE(all.contains(name));
        const Json& outcome = all[name];
        switch (bare_answer_of(command)) {
        case Bare::Value:
            // Only success is asked for; the table above judges what the values are.
            EXPECT_EQ(outcome["ok"], Json(true)) << outcome.dump();
            break;
        case Bare::NotAvailable:
            // Compares the whole outcome, so the exact message is required and so is the absence
            // of further fields.
            EXPECT_EQ(outcome, Json({ { "ok", false }, { "value", command + " is not available in this shell" } }));
            break;
        case Bare::ArgumentError:
            ASSERT_EQ(outcome["ok"], Json(false)) << outcome.dump();
            ASSERT_TRUE(outcome["value"].is_string()) << outcome.dump();
            // The key and the reason are left open, since they differ by command. What is fixed is
            // the opening and the command's own name: "invalid args `path` for command
            // `plugin:path|extname`: missing required key path" passes both checks, while an
            // access refusal or a "not found" passes neither.
            EXPECT_TRUE(outcome["value"].get<std::string>().starts_with("invalid args `")) << outcome.dump();
            EXPECT_NE(outcome["value"].get<std::string>().find("for command `" + command + "`"), std::string::npos)
                << outcome.dump();
            break;
        }
    }
}

} // namespace
