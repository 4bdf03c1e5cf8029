// The floor of the update benchmark: one plain WebKitGTK window (nothing of the shell or its
// framework) whose page feeds the same chunks to a bare reply-capable script-message handler in
// its own world. The handler does the least any receiver of an update must do, in this process:
// read the message as text, decode the base64 with GLib's plain decoder and append the bytes to
// the file, then answer the new count as a short string. A message "B" starts the file afresh.
//
//   update_floor URL FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Floor {
    std::string path;
    std::uint64_t received = 0;
};

void on_destroy(GtkWidget*, gpointer) { gtk_main_quit(); }

void answer(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& text)
{
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

bool append_all(const std::string& path, const guchar* data, gsize size)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    gsize written = 0;
    while (written < size) {
        ssize_t n = write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        written += static_cast<gsize>(n);
    }
    close(fd);
    return true;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& floor = *static_cast<Floor*>(data);
    gchar* text = jsc_value_to_string(message);
    if (std::strcmp(text, "B") == 0) {
        g_free(text);
        int fd = open(floor.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            webkit_script_message_reply_return_error_message(reply, std::strerror(errno));
            return TRUE;
        }
        close(fd);
        floor.received = 0;
        answer(message, reply, floor.path);
        return TRUE;
    }
    gsize size = 0;
    guchar* bytes = g_base64_decode(text, &size);
    g_free(text);
    bool ok = append_all(floor.path, bytes, size);
    g_free(bytes);
    if (!ok) {
        webkit_script_message_reply_return_error_message(reply, std::strerror(errno));
        return TRUE;
    }
    floor.received += size;
    answer(message, reply, std::to_string(floor.received));
    return TRUE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: update_floor URL FILE\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    Floor floor { argv[2] };
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "benchFloor", nullptr);
    g_signal_connect(ucm, "script-message-with-reply-received::benchFloor", G_CALLBACK(on_message), &floor);

    // The same window as the shell's main window (1280 x 800, maximized), so both render alike.
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_maximize(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
    GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
    gtk_container_add(GTK_CONTAINER(window), webview);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webview), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
