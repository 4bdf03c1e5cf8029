#pragma once

#include <memory>
#include <string>
#include <thread>

namespace windows_update_test {

// The part of a window manager that GTK's maximize and full-screen requests need. The test
// display runs no window manager, so a request to maximize or to go full screen (a _NET_WM_STATE
// client message to the root window) would change nothing. This keeper listens for those messages
// and writes the requested state into the window's _NET_WM_STATE property, as a window manager
// does; GTK reads its window state back from that property. It moves and resizes nothing.
// Start it before the shell maps its windows. Owns its own X connection and thread.
class WmStateKeeper {
public:
    // Connects to DISPLAY; throws std::runtime_error when it cannot.
    WmStateKeeper();
    ~WmStateKeeper();
    WmStateKeeper(const WmStateKeeper&) = delete;
    WmStateKeeper& operator=(const WmStateKeeper&) = delete;

private:
    void run();

    struct X;
    std::unique_ptr<X> m_x;
    int m_stop[2] = { -1, -1 };
    std::thread m_thread;
};

} // namespace windows_update_test
