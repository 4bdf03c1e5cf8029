// `make run` on a desktop, end to end: an X server started here, outside any world, plays the
// user's display; tests/world/run-panel (what `make run` starts for the placeholder platform host)
// passes it into the test world and runs the real kovra-lorvane there on the built-in address.
// A driver added to the test panel presses its buttons and reports the answers it read; the test
// then closes the shell's windows on its display, as a person would, and checks that the world
// ended with them.
#include <lorvane/build_settings.hpp>
#include <test_support/artifacts.hpp>
#include <test_support/child_process.hpp>
#include <test_support/files.hpp>
#include <test_support/wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test_support::ChildProcess;
namespace fs = std::filesystem;

using test_support::read_text;

// An Xvfb on a free display number, with a cookie of its own in `auth_file`, so that the world
// gets the display the way it gets a desktop's: a socket file in /tmp/.X11-unix and XAUTHORITY.
class TestDisplay {
public:
    explicit TestDisplay(const fs::path& auth_file)
    {
        std::random_device random;
        std::string cookie;
        for (int i = 0; i < 16; ++i) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
            cookie += hex;
        }
        for (int attempt = 0; attempt < 20 && !m_server; ++attempt) {
            const int number = 300 + static_cast<int>(random() % 600);
            const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
            if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
                continue;
            const std::string name = ":" + std::to_string(number);
            auto xauth = ChildProcess::spawn({ "xauth", "-q", "-f", auth_file.string(), "add", name,
                                               "MIT-MAGIC-COOKIE-1", cookie });
            if (xauth->wait(10s) != 0)
                continue;
            auto server = ChildProcess::spawn({ "Xvfb", name, "-auth", auth_file.string(), "-nolisten", "tcp",
                                                "-noreset", "-screen", "0", "1600x1000x24" });
            if (test_support::wait_until([&] { return fs::exists(socket) || !server->running(); }, 20s)
                && server->running()) {
                m_server = std::move(server);
                m_name = name;
            }
        }
    }

    bool started() const { return m_server != nullptr; }
    const std::string& name() const { return m_name; }
    ChildProcess& server() { return *m_server; }

private:
    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
};

// A client of the test's X server: reads the top-level windows and closes them.
class XClient {
public:
    XClient(const std::string& name, const fs::path& auth_file)
    {
        setenv("XAUTHORITY", auth_file.c_str(), 1);
        m_display = XOpenDisplay(name.c_str());
    }
    ~XClient()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool open() const { return m_display != nullptr; }

    // The children of the root window: with no window manager, every top-level window.
    std::vector<Window> top_levels()
    {
        Window root_back, parent;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> out;
        if (XQueryTree(m_display, DefaultRootWindow(m_display), &root_back, &parent, &children, &count)) {
            out.assign(children, children + count);
            if (children)
                XFree(children);
        }
        return out;
    }

    // The mapped top-level windows with their titles (_NET_WM_NAME, UTF-8).
    std::vector<std::pair<Window, std::string>> shown_windows()
    {
        std::vector<std::pair<Window, std::string>> out;
        const Atom net_wm_name = XInternAtom(m_display, "_NET_WM_NAME", False);
        const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        for (Window w : top_levels()) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, w, &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            std::string title;
            if (XGetWindowProperty(m_display, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &items, &after,
                                   &data)
                    == Success
                && data) {
                title.assign(reinterpret_cast<const char*>(data), items);
                XFree(data);
            }
            out.emplace_back(w, title);
        }
        return out;
    }

    // Asks every shown window to close, as a window manager's close button does.
    void close_all()
    {
        const Atom protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        const Atom delete_window = XInternAtom(m_display, "WM_DELETE_WINDOW", False);
        for (const auto& [w, title] : shown_windows()) {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = w;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(delete_window);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(m_display, w, False, NoEventMask, &event);
        }
        XFlush(m_display);
    }

private:
    Display* m_display = nullptr;
};

// The processes whose environment holds `entry` ("NAME=value").
std::vector<std::string> processes_with(const std::string& entry)
{
    std::vector<std::string> out;
    std::error_code error;
    for (const auto& dir : fs::directory_iterator("/proc", error)) {
        const std::string pid = dir.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid()))
            continue;
        auto environ = read_text(dir.path() / "environ");
        if (!environ)
            continue;
        std::istringstream entries(*environ);
        for (std::string item; std::getline(entries, item, '\0');) {
            if (item == entry) {
                auto command = read_text(dir.path() / "cmdline").value_or("");
                std::replace(command.begin(), command.end(), '\0', ' ');
                out.push_back(pid + " " + command);
                break;
            }
        }
    }
    return out;
}

bool has_window(XClient& x, const std::string& title)
{
    for (const auto& [w, t] : x.shown_windows())
        if (t == title)
            return true;
    return false;
}

TEST(PanelRun, ThePanelWorksOnTheCallersDisplayAndTheWorldEndsWithItsWindows)
{
    const char* artifacts_env = std::getenv("LORVANE_ARTIFACTS");
    const fs::path artifacts = artifacts_env && *artifacts_env ? fs::path(artifacts_env)
                                                               : fs::current_path() / "test-artifacts" / "panel_run";
    fs::remove_all(artifacts);
    fs::create_directories(artifacts);
    char scratch_template[] = "/tmp/lorvane-panel-run.XXXXXX";
    ASSERT_NE(mkdtemp(scratch_template), nullptr);
    const fs::path scratch = scratch_template;
    struct Cleanup {
        fs::path dir;
        ~Cleanup() { fs::remove_all(dir); }
    } cleanup { scratch };
    const fs::path auth_file = scratch / "xauthority";
    const fs::path reports_file = scratch / "reports.json";

    TestDisplay display(auth_file);
    ASSERT_TRUE(display.started()) << "no Xvfb could be started";
    XClient x(display.name(), auth_file);
    ASSERT_TRUE(x.open()) << "cannot open " << display.name();
    ASSERT_TRUE(x.shown_windows().empty());

    // The environment of a desktop session on that display; the world takes only the display.
    auto panel = ChildProcess::spawn({ RUN_PANEL, KOVRA_LORVANE },
                                     test_support::english_env({
                                         { "DISPLAY", display.name() },
                                         { "XAUTHORITY", auth_file.string() },
                                         { "WAYLAND_DISPLAY", "" },
                                         { "LORVANE_ARTIFACTS", artifacts.string() },
                                         { "LORVANE_PANEL_DRIVER", PANEL_DRIVER },
                                         { "LORVANE_PANEL_REPORTS", reports_file.string() },
                                     }));
    const std::string marker = "LORVANE_PANEL_REPORTS=" + reports_file.string();

    // The shell's window appears on the test's display; the driver's "panel driven" window says
    // that its report is in.
    const bool driven = test_support::wait_until(
        [&] { return has_window(x, "panel driven") || !panel->running(); }, 120s, 100ms);
    std::string titles;
    for (const auto& [w, title] : x.shown_windows())
        titles += " \"" + title + "\"";
    ASSERT_TRUE(driven && panel->running()) << "windows:" << titles << "\nrun-panel wrote:\n" << panel->stderr_text();
    EXPECT_TRUE(has_window(x, "Lorvane")) << "windows:" << titles;
    EXPECT_TRUE(has_window(x, "Panel window")) << "windows:" << titles;
    std::this_thread::sleep_for(500ms);
    setenv("DISPLAY", display.name().c_str(), 1);
    test_support::save_screenshot((artifacts / "panel-driven.png").string());
    EXPECT_FALSE(processes_with(marker).empty()) << "the world's processes carry " << marker;

    // Closing the windows ends the program, the world and everything started in it.
    x.close_all();
    const auto status = panel->wait(60s);
    ASSERT_TRUE(status.has_value()) << "run-panel still runs after its windows were closed";
    EXPECT_EQ(*status, 0) << panel->stderr_text();
    EXPECT_TRUE(test_support::wait_until([&] { return x.top_levels().empty(); }, 10s))
        << "windows are left on the display";
    const auto left = processes_with(marker);
    EXPECT_TRUE(left.empty()) << "left running: " << ::testing::PrintToString(left);
    EXPECT_FALSE(fs::exists(artifacts / "panel")) << "the world kept its logs: it did not end cleanly";
    EXPECT_TRUE(display.server().running());

    auto text = read_text(reports_file);
    ASSERT_TRUE(text.has_value()) << "no reports were written\n" << panel->stderr_text();
    const Json reports = Json::parse(*text, nullptr, false);
    ASSERT_TRUE(reports.is_array()) << *text;
    Json seen;
    for (const auto& r : reports)
        if (r.is_object() && (r.value("step", "") == "panel" || r.value("step", "") == "driver-error"))
            seen = r;
    ASSERT_EQ(seen.value("step", ""), "panel") << reports.dump(1);

    EXPECT_EQ(seen["address"], build_settings::BUILTIN_START_ADDRESS);
    EXPECT_EQ(seen["desktop"], true);
    EXPECT_EQ(seen["ttsAvailable"], "ok true");
    EXPECT_EQ(seen["speakEnglish"], "ok null");
    EXPECT_EQ(seen["speakPersian"], "ok null");
    EXPECT_EQ(seen["ttsStop"], "ok null");
    EXPECT_EQ(seen["signinBefore"], "ok {\"signed_in\":false}");
    EXPECT_EQ(seen["signin"], "ok true");
    EXPECT_EQ(seen["signinAfter"], "ok {\"signed_in\":true}");
    EXPECT_EQ(seen["signout"], "ok true");
    // The sign-out everywhere reaches this shell too: its watcher shows the start address again.
    EXPECT_EQ(seen["backAt"], build_settings::BUILTIN_START_ADDRESS);
    EXPECT_EQ(seen["signinEnd"], "ok {\"signed_in\":false}");
    EXPECT_TRUE(seen.value("update", "").starts_with("ok {\"path\":")) << seen.dump(1);
    EXPECT_NE(seen.value("update", "").find("lorvane-test-installer.AppImage"), std::string::npos) << seen.dump(1);
    EXPECT_EQ(seen["updateBar"], 100);
    EXPECT_NE(seen.value("updateEvent", "").find("\"percent\":100"), std::string::npos) << seen.dump(1);
    EXPECT_EQ(seen["openWindow"], "ok null");
    EXPECT_NE(seen.value("windows", "").find("kovra-panel"), std::string::npos) << seen.dump(1);
}

} // namespace
