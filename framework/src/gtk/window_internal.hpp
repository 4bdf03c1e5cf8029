// What building a window and the operations of its handles share: the weak reference that signal
// and timer closures hold, pixel rounding, and the settling of resizes. Private to the layer; main
// thread only.
#pragma once

#include "app_core.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace framework::detail {

// A weak handle for signal closures: the window core may outlive the native objects and the
// reverse, and neither keeps the other alive.
struct CoreRef {
    std::weak_ptr<WindowCore> core;
};

// The GClosureNotify of a CoreRef.
void free_core_ref(gpointer data, GClosure*);

// The address a webview loads for `url`: a path of the local content ("/index.html", and that page
// for an empty one) under the local scheme, any other address as it parses; Error "invalid url"
// for one that does not parse.
Result<std::string> resolve_address(std::string_view url);

// A logical size as whole pixels, at least 1 and at most 2^20; 1 for what is not finite.
int to_pixels(double logical);

// How long a resize may take to land as asked. A window manager may give the window another size
// (or none); after this the size GTK reports is the truth again.
inline constexpr guint kResizeLandsWithinMs = 1000;

// Moves the window so that a window of width x height sits in the middle of the work area of its
// monitor (the primary one before it is realized). False, and no move, when there is no monitor.
bool move_to_center(GtkWindow* window, int width, int height);

// Stops waiting for a resize, with its deadline.
void drop_pending_resize(WindowCore& w);

// Ends the wait for a resize; with a centring still owed, centres by the size the window has now.
void settle_resize(WindowCore& w);

// The deadline of a resize (a GSourceFunc whose data is a CoreRef).
gboolean on_resize_deadline(gpointer data);

// The window's "configure-event": a resize that landed as asked is settled.
gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data);

// The inner size GTK will give the window for a resize to width x height: never below the
// window's minimum size, which is the larger of the hint it was built with and what its content
// needs.
std::pair<int, int> constrained_size(const WindowCore& w, int width, int height);

} // namespace framework::detail
