// The reference for the start-up benchmark: one plain WebKitGTK window that loads the page given
// as its only argument, with nothing of the shell or its framework around it. The window matches
// the shell's main window (1280 x 800, maximized) so both render the same amount.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_window URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    GtkWidget* webview = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), webview);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
