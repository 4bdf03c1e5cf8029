// The window module's queries. Sizes and positions are physical pixels: GTK's logical values
// times the window's scale factor. A call is about the calling window, or about the window
// named by its optional "label" argument.
#include "framework/app.hpp"
#include "framework/main_loop.hpp"
#include "module_support.hpp"
#include "window_geometry.hpp"

#include <cwrap/gunique.hpp>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace framework::modules {

namespace {

Json monitor_json(GdkMonitor* monitor)
{
    // Having no monitor is an ordinary answer, not an error: a display may name no primary
    // monitor, and a point may lie outside all of them.
    if (!monitor)
        return Json();
    // This is the monitor's own scale, not that of the calling window. A monitor at logical x
    // 1920, 1920 by 1080 in size and with scale 2, is answered with x 3840 and size 3840 by 2160.
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    GdkRectangle work;
    // The work area is the part of the monitor left over by panels and docks, so it can be smaller
    // than the geometry and start at another point.
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    Json out = Json::object();
    // GDK owns the model text and may not know it; the name is copied, or left as an empty Json
    // value.
    out["name"] = model ? Json(std::string(model)) : Json();
    out["size"] = size_json(1LL * geometry.width * scale, 1LL * geometry.height * scale);
    out["position"] = position_json(1LL * geometry.x * scale, 1LL * geometry.y * scale);
    out["scaleFactor"] = static_cast<double>(scale);
    Json area = Json::object();
    area["position"] = position_json(1LL * work.x * scale, 1LL * work.y * scale);
    area["size"] = size_json(1LL * work.width * scale, 1LL * work.height * scale);
    out["workArea"] = std::move(area);
    return out;
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

GdkMonitor* current_monitor(GtkWindow* window)
{
    GdkDisplay* display = display_of(window);
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)))
        return gdk_display_get_monitor_at_window(display, gdk_window);
    // Not realized yet: the monitor at the position the window asked for.
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    // Unlike monitor_at_physical_point, GDK picks a nearby monitor when the point lies in none.
    return gdk_display_get_monitor_at_point(display, x, y);
}

// The monitor whose area holds the physical point, or nullptr when none does.
GdkMonitor* monitor_at_physical_point(GdkDisplay* display, double x, double y)
{
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        // Each monitor can have its own scale, so the rectangle is scaled up to physical pixels
        // rather than the point scaled down; there is no single factor to divide the point by.
        const int scale = gdk_monitor_get_scale_factor(monitor);
        GdkRectangle g;
        gdk_monitor_get_geometry(monitor, &g);
        const double left = 1.0 * g.x * scale, top = 1.0 * g.y * scale;
        // The left and top edges belong to the monitor, the right and bottom ones do not, so a
        // point on the border of two neighbours matches only one. At scale 1, a monitor at 0 with
        // width 1920 holds x 1919.5 but not 1920. Where monitors overlap, the first in GDK's order
        // wins.
        if (x >= left && y >= top && x < left + 1.0 * g.width * scale && y < top + 1.0 * g.height * scale)
            return monitor;
    }
    return nullptr;
}

Json all_monitors(GdkDisplay* display)
{
    // The list keeps GDK's order and is an empty array when the display has no monitors.
    Json out = Json::array();
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i)
        out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return out;
}

bool has_state(GtkWindow* window, GdkWindowState flag)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    // A window that is not realized has no GdkWindow and therefore no state, so each flag reads as
    // false.
    return gdk_window && (gdk_window_get_state(gdk_window) & flag) != 0;
}

bool contains_dark(const char* theme_name)
{
    if (!theme_name)
        return false;
    std::string lower(theme_name);
    // std::tolower is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes, hence the unsigned char parameter. The lowered copy lets "Adwaita-dark" and
    // "Adwaita-Dark" match alike.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("dark") != std::string::npos;
}

// "dark" when GTK is asked for the dark variant or its theme is a dark one, else "light".
std::string theme_of(GtkWindow* window)
{
    GtkSettings* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(window)));
    if (!settings)
        return "light";
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name,
                 nullptr);
    // g_object_get hands over a newly allocated string. This owner frees it on return, so
    // theme_name is still valid in the line below.
    cwrap::GUnique<gchar> owned(theme_name);
    return prefer_dark || contains_dark(theme_name) ? "dark" : "light";
}

Result<Json> cursor_position(GtkWindow* window)
{
    GdkSeat* seat = gdk_display_get_default_seat(display_of(window));
    // A display can lack a seat, and a seat can lack a pointer; both cases end in the same error
    // below.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return fail("no pointer device");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    return position_json(1LL * x * scale, 1LL * y * scale);
}

// The queries that need only the native window, by command name.
struct NativeQuery {
    std::string_view name;
    // A plain function pointer, so the table's lambdas cannot capture anything and must take all
    // they need from the window.
    Result<Json> (*run)(GtkWindow* window);
};

// A new query of this kind needs only a row here, as the handler finds the window and sends the
// answer. Names must be unique because the first match is used, and a command that the handler
// answers before its table lookup would never reach its row.
constexpr NativeQuery k_native_queries[] = {
    { "title",
      [](GtkWindow* w) -> Result<Json> {
          // GTK gives null for a window whose title was never set; the page then gets an empty
          // string.
          const char* title = gtk_window_get_title(w);
          return Json(std::string(title ? title : ""));
      } },
    { "inner_size", [](GtkWindow* w) -> Result<Json> { return geometry::inner_size(w); } },
    { "outer_size", [](GtkWindow* w) -> Result<Json> { return geometry::outer_size(w); } },
    { "inner_position", [](GtkWindow* w) -> Result<Json> { return geometry::inner_position(w); } },
    { "outer_position", [](GtkWindow* w) -> Result<Json> { return geometry::outer_position(w); } },
    { "scale_factor",
      [](GtkWindow* w) -> Result<Json> {
          return Json(static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w))));
      } },
    { "is_always_on_top", [](GtkWindow* w) -> Result<Json> { return Json(has_state(w, GDK_WINDOW_STATE_ABOVE)); } },
    { "is_closable", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_get_deletable(w) != FALSE); } },
    { "is_decorated", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_get_decorated(w) != FALSE); } },
    { "is_enabled",
      [](GtkWindow* w) -> Result<Json> { return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE); } },
    { "is_focused", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_is_active(w) != FALSE); } },
    { "is_fullscreen",
      [](GtkWindow* w) -> Result<Json> { return Json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); } },
    // GTK 3 has no separate maximize switch: a window that can be resized can be maximized.
    { "is_maximizable", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_get_resizable(w) != FALSE); } },
    { "is_maximized", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_is_maximized(w) != FALSE); } },
    // Nor a minimize switch: every window of the shell is a normal top-level that can be minimized.
    { "is_minimizable",
      [](GtkWindow* w) -> Result<Json> {
          return Json(gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_NORMAL);
      } },
    { "is_minimized", [](GtkWindow* w) -> Result<Json> { return Json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); } },
    { "is_resizable", [](GtkWindow* w) -> Result<Json> { return Json(gtk_window_get_resizable(w) != FALSE); } },
    { "is_visible",
      [](GtkWindow* w) -> Result<Json> { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); } },
    { "current_monitor", [](GtkWindow* w) -> Result<Json> { return monitor_json(current_monitor(w)); } },
    { "primary_monitor",
      [](GtkWindow* w) -> Result<Json> {
          return monitor_json(gdk_display_get_primary_monitor(display_of(w)));
      } },
    { "available_monitors", [](GtkWindow* w) -> Result<Json> { return all_monitors(display_of(w)); } },
    { "cursor_position", [](GtkWindow* w) -> Result<Json> { return cursor_position(w); } },
    { "theme", [](GtkWindow* w) -> Result<Json> { return Json(theme_of(w)); } },
};

// The native query of that name, or nullptr when the command is not one.
const NativeQuery* find_native_query(std::string_view command)
{
    auto it = std::find_if(std::begin(k_native_queries), std::end(k_native_queries),
                           [&](const NativeQuery& q) { return q.name == command; });
    // The pointer refers into the constant table, so it stays valid for the whole run.
    return it == std::end(k_native_queries) ? nullptr : &*it;
}

// target_window tests for a live window only when a label was given. The calling window arrives
// here untested, so a missing native window is caught at this point, with the same error text.
Result<GtkWindow*> native_of(const Window& window)
{
    GtkWindow* native = window.native_window();
    if (!native)
        return fail("window not found");
    return native;
}

} // namespace

// Main thread.
static bool handle_window_command(std::string_view command, Invoke& call)
{
    // Answered before any window is looked up, so a "label" argument has no effect on it, and
    // windows that are no longer alive are left out.
    if (command == "get_all_windows") {
        Json labels = Json::array();
        for (const Window& window : app_of(call).windows()) {
            if (window.is_alive())
                labels.push_back(window.label());
        }
        return answer(call, std::move(labels));
    }
    // Android activities and the scenes of Apple's platforms have no counterpart on Linux.
    if (command == "activity_name" || command == "scene_identifier")
        return answer(call, fail(unavailable_text(call.command())));

    const NativeQuery* query = find_native_query(command);
    const bool known = query != nullptr || command == "monitor_from_point"
        || command == "internal_toggle_maximize";
    // This must come before target_window: an unknown command has to return false with the call
    // still unanswered, even if its "label" is wrong too.
    if (!known)
        return false;

    auto window = target_window(call);
    if (!window)
        return answer(call, std::unexpected(window.error()));
    // Both handles are kept, since the queries use the native window while the maximize toggle
    // goes through the framework's own.
    auto native = native_of(*window);
    if (!native)
        return answer(call, std::unexpected(native.error()));

    if (command == "monitor_from_point") {
        // The arguments are read in turn, so when both are bad only the error for "x" is reported.
        auto x = arg_f64(call, "x");
        if (!x)
            return answer(call, std::unexpected(x.error()));
        auto y = arg_f64(call, "y");
        if (!y)
            return answer(call, std::unexpected(y.error()));
        return answer(call, monitor_json(monitor_at_physical_point(display_of(*native), *x, *y)));
    }
    // The title bar's maximize button in a page that draws its own: toggles a resizable window,
    // and does nothing to one that cannot be resized.
    if (command == "internal_toggle_maximize") {
        if (!gtk_window_get_resizable(*native))
            return answer(call, Json());
        // The direction follows the state GTK reports at the time of the call, and a failure of
        // either request is passed on to the page.
        auto done = gtk_window_is_maximized(*native) ? window->unmaximize() : window->maximize();
        if (!done)
            return answer(call, std::unexpected(done.error()));
        return answer(call, Json());
    }
    // Here query cannot be null: the other two names that count as known have both returned above.
    // A further command added to that test without a branch of its own would dereference null
    // here.
    return answer(call, query->run(*native));
}

void register_window_module(Builder& builder)
{
    builder.module("window", handle_window_command);
}

} // namespace framework::modules
