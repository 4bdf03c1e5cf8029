#pragma once

// Window and webview geometry in physical pixels (GTK's logical pixels times the widget's scale
// factor), as the window and webview modules answer it. Main thread only.

#include "framework/json.hpp"

#include <gtk/gtk.h>

typedef struct _WebKitWebView WebKitWebView;

namespace framework::modules::geometry {

// {"width","height"} of the content area: the window without its title bar and borders, whether
// the window manager or GTK draws them.
Json inner_size(GtkWindow* window);
// {"width","height"} of the whole window with its frame; the inner size while the window is not
// realized or has no frame.
Json outer_size(GtkWindow* window);
// {"x","y"} of the content area's top-left corner on the desktop.
Json inner_position(GtkWindow* window);
// {"x","y"} of the frame's top-left corner on the desktop.
Json outer_position(GtkWindow* window);

// {"x","y"} of the webview inside its window's content area (0, 0 when it fills the window).
Json webview_position(WebKitWebView* webview);
// {"width","height"} of the webview's own area.
Json webview_size(WebKitWebView* webview);

} // namespace framework::modules::geometry
