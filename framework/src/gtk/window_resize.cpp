// Resize settling: a resize of a shown window is asynchronous, and the window is centred by the
// size it will get, then again by the size it really gets.
#include "window_internal.hpp"

#include <algorithm>
#include <cmath>

namespace framework::detail {

void free_core_ref(gpointer data, GClosure*)
{
    delete static_cast<CoreRef*>(data);
}

int to_pixels(double logical)
{
    if (!std::isfinite(logical))
        return 1;
    long value = std::lround(logical);
    return static_cast<int>(std::clamp(value, 1L, 1L << 20));
}

// Moves the window so that a window of width x height sits in the middle of the work area of its
// monitor (the primary one before it is realized). False, and no move, when there is no monitor.
bool move_to_center(GtkWindow* window, int width, int height)
{
    GtkWidget* widget = GTK_WIDGET(window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* native = gtk_widget_get_window(widget);
    GdkMonitor* monitor = native ? gdk_display_get_monitor_at_window(display, native)
                                 : gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return false;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return true;
}

// Stops waiting for a resize, with its deadline.
void drop_pending_resize(WindowCore& w)
{
    if (w.pending_resize && w.pending_resize->timeout_id)
        g_source_remove(w.pending_resize->timeout_id);
    w.pending_resize.reset();
}

// Ends the wait for a resize; with a centring still owed, centres by the size the window has now.
void settle_resize(WindowCore& w)
{
    drop_pending_resize(w);
    if (w.center_on_configure && w.window) {
        w.center_on_configure = false;
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        move_to_center(w.window, width, height);
    }
}

gboolean on_resize_deadline(gpointer data)
{
    if (auto core = static_cast<CoreRef*>(data)->core.lock(); core && core->alive.load() && core->pending_resize) {
        core->pending_resize->timeout_id = 0;
        settle_resize(*core);
    }
    return G_SOURCE_REMOVE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data)
{
    auto core = static_cast<CoreRef*>(data)->core.lock();
    if (!core || !core->alive.load() || !core->pending_resize)
        return FALSE;
    // GDK has taken the new geometry over before the event is emitted.
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    if (width == core->pending_resize->width && height == core->pending_resize->height)
        settle_resize(*core);
    return FALSE;
}

// The inner size GTK will give the window for a resize to width x height: never below the
// window's minimum size, which is the larger of the hint it was built with and what its content
// needs.
std::pair<int, int> constrained_size(const WindowCore& w, int width, int height)
{
    GtkRequisition minimum {};
    gtk_widget_get_preferred_size(GTK_WIDGET(w.window), &minimum, nullptr);
    return { std::max({ width, w.min_width, minimum.width }), std::max({ height, w.min_height, minimum.height }) };
}

} // namespace framework::detail
