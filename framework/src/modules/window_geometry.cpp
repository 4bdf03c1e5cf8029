/*
 * Reads geometry from GTK and GDK in logical pixels and multiplies it by the widget's scale factor
 * just before building the JSON. Frame sizes and desktop positions come from the GdkWindow, which
 * exists only once the widget is realized; until then GTK's own values for the window stand in.
 * Nothing is cached, so an answer describes the moment of the call.
 */
#include "window_geometry.hpp"

#include "module_support.hpp"

#include <webkit2/webkit2.h>

namespace framework::modules::geometry {

namespace {

int scale_of(GtkWidget* widget) { return gtk_widget_get_scale_factor(widget); }

// The logical desktop position of a widget's top-left corner, when the widget is realized.
bool origin_of(GtkWidget* widget, int& x, int& y)
{
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    if (!gdk_window || !gtk_widget_get_realized(widget))
        return false;
    gdk_window_get_origin(gdk_window, &x, &y);
    if (!gtk_widget_get_has_window(widget)) {
        // A widget without a GdkWindow of its own draws into its parent's at its allocation.
        GtkAllocation allocation;
        gtk_widget_get_allocation(widget, &allocation);
        x += allocation.x;
        y += allocation.y;
    }
    return true;
}

} // namespace

Json inner_size(GtkWindow* window)
{
    // gtk_window_get_size leaves out client-side decorations and the window manager's frame.
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    const int scale = scale_of(GTK_WIDGET(window));
    // The 1LL widens the product before it is computed, so it cannot overflow an int. A logical
    // 800 by 600 at scale 2 is answered as 1600 by 1200.
    return size_json(1LL * width * scale, 1LL * height * scale);
}

Json outer_size(GtkWindow* window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window || !gtk_widget_get_realized(GTK_WIDGET(window)))
        return inner_size(window);
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk_window, &frame);
    const int scale = scale_of(GTK_WIDGET(window));
    return size_json(1LL * frame.width * scale, 1LL * frame.height * scale);
}

Json inner_position(GtkWindow* window)
{
    int x = 0, y = 0;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    // The child comes first because its origin lies below a title bar drawn by GTK; the window's
    // own origin is next, and the position GTK reports is last. origin_of writes x and y only when
    // it succeeds, so a failed try leaves nothing behind for the next one.
    if (!(child && origin_of(child, x, y)) && !origin_of(GTK_WIDGET(window), x, y))
        gtk_window_get_position(window, &x, &y);
    const int scale = scale_of(GTK_WIDGET(window));
    return position_json(1LL * x * scale, 1LL * y * scale);
}

Json outer_position(GtkWindow* window)
{
    int x = 0, y = 0;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk_window && gtk_widget_get_realized(GTK_WIDGET(window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        x = frame.x;
        y = frame.y;
    } else {
        gtk_window_get_position(window, &x, &y);
    }
    const int scale = scale_of(GTK_WIDGET(window));
    return position_json(1LL * x * scale, 1LL * y * scale);
}

Json webview_position(WebKitWebView* webview)
{
    GtkWidget* widget = GTK_WIDGET(webview);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // The topmost ancestor of a widget that sits in no window is not a GtkWindow, so the type is
    // checked before the cast.
    GtkWidget* content = GTK_IS_WINDOW(toplevel) ? gtk_bin_get_child(GTK_BIN(toplevel)) : nullptr;
    int x = 0, y = 0;
    // A webview that is itself the content has offset 0, 0, and an unrealized one has no
    // coordinates to translate yet, so both keep the zeros.
    if (content && content != widget && gtk_widget_get_realized(widget))
        gtk_widget_translate_coordinates(widget, content, 0, 0, &x, &y);
    const int scale = scale_of(widget);
    return position_json(1LL * x * scale, 1LL * y * scale);
}

Json webview_size(WebKitWebView* webview)
{
    GtkWidget* widget = GTK_WIDGET(webview);
    GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
    // Before its first allocation the webview has no size of its own yet; it will fill the
    // window's content area.
    if (!gtk_widget_get_realized(widget) && GTK_IS_WINDOW(toplevel))
        return inner_size(GTK_WINDOW(toplevel));
    const int scale = scale_of(widget);
    return size_json(1LL * gtk_widget_get_allocated_width(widget) * scale,
                     1LL * gtk_widget_get_allocated_height(widget) * scale);
}

} // namespace framework::modules::geometry
