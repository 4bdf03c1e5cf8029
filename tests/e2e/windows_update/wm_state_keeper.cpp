/*
 * Answers _NET_WM_STATE client messages from a background thread by rewriting that property on the
 * window each message names. The constructor opens the display, selects root window events and
 * makes the stop pipe before it starts the thread. run() then drains the X queue and sleeps in
 * poll() until the X socket or the pipe wakes it. The destructor writes to the pipe and joins the
 * thread before it closes anything run() uses.
 */
#include "wm_state_keeper.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace windows_update_test {

namespace {

// A window can be destroyed between a request about it and the keeper's answer; the default
// handler would end the test process for that.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

} // namespace

struct WmStateKeeper::X {
    Display* display = nullptr;
    Atom wm_state = None;
};

WmStateKeeper::WmStateKeeper()
    : m_x(std::make_unique<X>())
{
    m_x->display = XOpenDisplay(nullptr);
    if (!m_x->display)
        throw std::runtime_error("WmStateKeeper: cannot open the display");
    XSetErrorHandler(ignore_x_error);
    m_x->wm_state = XInternAtom(m_x->display, "_NET_WM_STATE", False);
    // Substructure notification is enough to receive what clients send to the root window with
    // XSendEvent, and unlike redirection it claims nothing from other clients.
    XSelectInput(m_x->display, DefaultRootWindow(m_x->display), SubstructureNotifyMask);
    // Waits until the server has processed the event selection, so a message sent after the
    // constructor returns is not missed.
    XSync(m_x->display, False);
    if (pipe2(m_stop, O_CLOEXEC) != 0) {
        XCloseDisplay(m_x->display);
        throw std::runtime_error("WmStateKeeper: pipe failed");
    }
    // Started last because run() reads the display, atom and pipe without a lock.
    m_thread = std::thread([this] { run(); });
}

WmStateKeeper::~WmStateKeeper()
{
    const char byte = 1;
    [[maybe_unused]] auto n = write(m_stop[1], &byte, 1);
    m_thread.join();
    close(m_stop[0]);
    close(m_stop[1]);
    XCloseDisplay(m_x->display);
}

void WmStateKeeper::run()
{
    Display* display = m_x->display;
    for (;;) {
        // Xlib may already hold events it has read from the socket, which poll() would not report,
        // so the queue is emptied before sleeping.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != ClientMessage || event.xclient.message_type != m_x->wm_state
                || event.xclient.format != 32)
                continue;
            const Window window = event.xclient.window;
            std::vector<Atom> state;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, m_x->wm_state, 0, 64, False, XA_ATOM, &type, &format, &count,
                                   &after, &data)
                    == Success
                && data) {
                if (type == XA_ATOM && format == 32) {
                    // Xlib returns format 32 items as C longs, even where a long has 64 bits, so
                    // Atom is the right element type.
                    auto* atoms = reinterpret_cast<Atom*>(data);
                    state.assign(atoms, atoms + count);
                }
                XFree(data);
            }
            // data.l[0]: 0 remove, 1 add, 2 toggle; data.l[1] and data.l[2]: the atoms.
            const long action = event.xclient.data.l[0];
            for (int i = 1; i <= 2; ++i) {
                const Atom atom = static_cast<Atom>(event.xclient.data.l[i]);
                if (atom == None)
                    continue;
                // Searched again for each atom, since the previous pass may have changed the
                // vector. Toggling A and B on a state of {A} removes A, then adds B, leaving {B}.
                const auto found = std::find(state.begin(), state.end(), atom);
                const bool present = found != state.end();
                const bool want = action == 1 || (action == 2 && !present);
                if (want && !present)
                    state.push_back(atom);
                else if (!want && present)
                    state.erase(found);
            }
            // An empty state leaves a zero-length property, not a deleted one.
            XChangeProperty(display, window, m_x->wm_state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(state.data()), static_cast<int>(state.size()));
            XFlush(display);
        }
        pollfd fds[2] = { { ConnectionNumber(display), POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        // An interrupted poll() starts the loop again.
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
    }
}

} // namespace windows_update_test
