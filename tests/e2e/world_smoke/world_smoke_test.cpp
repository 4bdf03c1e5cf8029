// Proves the test world with nothing of ours in between: a bare GTK window with a WebKitGTK
// webview, under the world's Xvfb, loads a panel page from the fake platform over HTTPS. The
// certificate must be verified by WebKit's own checks (the world's test CA, no relaxed policy),
// the page must run and paint, and a screenshot of it is kept as an artefact. The host that
// presents a certificate from a CA nobody trusts must be refused before any request reaches it.
#include <test_support/artifacts.hpp>
#include <test_support/fake_platform.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using test_support::FakePlatform;
using test_support::wait_until;

constexpr const char* k_platform_host = "www.kovra.example";
constexpr const char* k_untrusted_host = "untrusted.kovra.example";
constexpr const char* k_page_title = "Lorvane test world";

// A page that is easy to recognise in a screenshot, and that reports once it has painted twice.
std::string smoke_page()
{
    return std::string(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>)") + k_page_title + R"(</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; }
  body { background: #1b5e20; color: #ffffff; display: flex; flex-direction: column;
         align-items: center; justify-content: center; }
  h1 { font-size: 48px; margin: 0 0 16px; }
  p { font-size: 24px; margin: 4px; }
  #stripe { position: fixed; left: 0; right: 0; bottom: 0; height: 60px; background: #ffeb3b; }
</style></head>
<body>
  <h1>Lorvane test world</h1>
  <p id="where"></p>
  <p>served by the fake platform over verified HTTPS</p>
  <div id="stripe"></div>
  <script>
    document.getElementById("where").textContent = location.href;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      fetch("/_report", { method: "POST", headers: { "Content-Type": "application/json" },
                          body: JSON.stringify({ smoke: "painted", href: location.href,
                                                 secure: window.isSecureContext }) });
    }));
  </script>
</body></html>
)";
}

test_support::Page smoke_page_at(const char* host)
{
    test_support::Page page;
    page.path = "/app/smoke";
    page.body = smoke_page();
    page.host = host;
    return page;
}

// What the webview's load signals said about one load.
struct LoadLog {
    bool finished = false;
    bool failed = false;
    std::string failure;
    bool tls_failed = false;
    std::string tls_failed_uri;
    GTlsCertificateFlags tls_errors = static_cast<GTlsCertificateFlags>(0);
};

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<LoadLog*>(data)->finished = true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data)
{
    auto* log = static_cast<LoadLog*>(data);
    log->failed = true;
    log->failure = error ? error->message : "";
    return FALSE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView*, gchar* uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                        gpointer data)
{
    auto* log = static_cast<LoadLog*>(data);
    log->tls_failed = true;
    log->tls_failed_uri = uri ? uri : "";
    log->tls_errors = errors;
    return FALSE; // let WebKit fail the load as it would for any application
}

// A shown top-level window holding one webview of the default web context. Destroys the window
// (and with it the webview) when it goes.
class SmokeWindow {
public:
    SmokeWindow()
    {
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(m_window), "world smoke");
        gtk_window_set_default_size(GTK_WINDOW(m_window), 800, 600);
        m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
        g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), &m_log);
        g_signal_connect(m_view, "load-failed", G_CALLBACK(on_load_failed), &m_log);
        g_signal_connect(m_view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), &m_log);
        gtk_widget_show_all(m_window);
    }
    ~SmokeWindow()
    {
        g_signal_handlers_disconnect_by_data(m_view, &m_log);
        gtk_widget_destroy(m_window);
    }
    SmokeWindow(const SmokeWindow&) = delete;
    SmokeWindow& operator=(const SmokeWindow&) = delete;

    // Loads `uri` and waits until WebKit has finished with it, loaded or failed.
    bool load(const std::string& uri)
    {
        m_log = LoadLog();
        webkit_web_view_load_uri(m_view, uri.c_str());
        return wait_until([this] { return m_log.finished; }, 30s);
    }

    WebKitWebView* view() const { return m_view; }
    GtkWidget* window() const { return m_window; }
    const LoadLog& log() const { return m_log; }

private:
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    LoadLog m_log;
};

std::vector<std::string> dns_names_of(GTlsCertificate* certificate)
{
    std::vector<std::string> out;
    GPtrArray* names = g_tls_certificate_get_dns_names(certificate);
    if (!names)
        return out;
    for (guint i = 0; i < names->len; ++i) {
        auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        out.emplace_back(data, size);
    }
    g_ptr_array_unref(names);
    return out;
}

std::string issuer_of(GTlsCertificate* certificate)
{
    gchar* issuer = g_tls_certificate_get_issuer_name(certificate);
    std::string out = issuer ? issuer : "";
    g_free(issuer);
    return out;
}

// The 0xRRGGBB colour of one pixel of an 8-bit RGB(A) picture.
unsigned colour_at(GdkPixbuf* picture, int x, int y)
{
    const guchar* pixel = gdk_pixbuf_read_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture)
        + x * gdk_pixbuf_get_n_channels(picture);
    return (unsigned(pixel[0]) << 16) | (unsigned(pixel[1]) << 8) | unsigned(pixel[2]);
}

class WorldSmoke : public testing::Test {
protected:
    void SetUp() override { m_platform.reset(); }
    FakePlatform m_platform;
};

TEST_F(WorldSmoke, PlatformPageLoadsOverVerifiedHttpsAndPaints)
{
    // Nothing relaxes WebKit's certificate checks: a TLS error fails the load.
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    ASSERT_EQ(webkit_website_data_manager_get_tls_errors_policy(data), WEBKIT_TLS_ERRORS_POLICY_FAIL);

    m_platform.serve_page(smoke_page_at(k_platform_host));
    const std::string uri = std::string("https://") + k_platform_host + "/app/smoke?from=world";

    SmokeWindow smoke;
    ASSERT_TRUE(smoke.load(uri)) << "the load did not finish";
    EXPECT_FALSE(smoke.log().tls_failed) << smoke.log().tls_failed_uri << " flags " << smoke.log().tls_errors;
    EXPECT_FALSE(smoke.log().failed) << smoke.log().failure;
    EXPECT_EQ(std::string(webkit_web_view_get_uri(smoke.view())), uri);

    GTlsCertificate* certificate = nullptr;
    GTlsCertificateFlags errors = G_TLS_CERTIFICATE_GENERIC_ERROR;
    ASSERT_TRUE(webkit_web_view_get_tls_info(smoke.view(), &certificate, &errors)) << "the page came without TLS";
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(errors, 0) << "WebKit found the certificate faulty";
    const auto names = dns_names_of(certificate);
    EXPECT_NE(std::find(names.begin(), names.end(), k_platform_host), names.end());
    EXPECT_NE(issuer_of(certificate).find("Lorvane Test CA"), std::string::npos) << issuer_of(certificate);

    // The page's own script ran in a secure context and painted before it reported.
    auto report = m_platform.wait_for_report(
        [](const nlohmann::json& r) { return r.is_object() && r.value("smoke", "") == "painted"; }, 20s);
    ASSERT_TRUE(report.has_value()) << "the page never reported";
    EXPECT_EQ((*report)["href"], uri);
    EXPECT_EQ((*report)["secure"], true);
    EXPECT_STREQ(webkit_web_view_get_title(smoke.view()), k_page_title);

    bool served = false;
    for (const auto& request : m_platform.requests()) {
        if (request.host == k_platform_host && request.scheme == "https" && request.method == "GET"
            && request.path == "/app/smoke")
            served = true;
    }
    EXPECT_TRUE(served) << "the fake platform did not serve the page";

    // Let the compositor put the last frame on the X window before it is captured.
    wait_until([] { return false; }, 300ms);
    const auto shot = test_support::save_screenshot(
        "world-smoke.png", GDK_WINDOW_XID(gtk_widget_get_window(smoke.window())));
    ASSERT_FALSE(shot.empty()) << "no screenshot";
    std::cout << "screenshot: " << shot.string() << '\n';

    // The picture is the page: its green background above the yellow stripe along the bottom.
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(shot.c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error ? error->message : "");
    const int width = gdk_pixbuf_get_width(picture);
    const int height = gdk_pixbuf_get_height(picture);
    EXPECT_EQ(colour_at(picture, width / 2, height / 8), 0x1b5e20u);
    EXPECT_EQ(colour_at(picture, width / 2, height - 10), 0xffeb3bu);
    g_object_unref(picture);
}

TEST_F(WorldSmoke, CertificateFromAnUntrustedCaIsRefused)
{
    m_platform.serve_page(smoke_page_at(k_untrusted_host));
    const std::string uri = std::string("https://") + k_untrusted_host + "/app/smoke";

    SmokeWindow smoke;
    ASSERT_TRUE(smoke.load(uri)) << "the load did not finish";
    EXPECT_TRUE(smoke.log().tls_failed) << "the untrusted certificate was accepted";
    EXPECT_EQ(smoke.log().tls_failed_uri, uri);
    EXPECT_TRUE(smoke.log().tls_errors & G_TLS_CERTIFICATE_UNKNOWN_CA) << "flags " << smoke.log().tls_errors;
    EXPECT_EQ(webkit_web_view_get_title(smoke.view()), nullptr);

    // The handshake failed, so no request of any kind reached that host.
    for (const auto& request : m_platform.requests())
        EXPECT_NE(request.host, k_untrusted_host) << request.method << " " << request.path;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // As the shell does: without a GPU, WebKit's DMA-BUF renderer only costs start-up time here.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    if (!gtk_init_check(&argc, &argv)) {
        std::cerr << "no display: run this test inside the test world\n";
        return 1;
    }
    return RUN_ALL_TESTS();
}
