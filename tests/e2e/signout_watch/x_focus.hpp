#pragma once

// Moves the X input focus away from and back to a program's top-level window, the way a user
// switching windows would, so that the program sees its window lose and then gain focus.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

#include <optional>

namespace watch_test {

class XFocus {
public:
    XFocus()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XFocus()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XFocus(const XFocus&) = delete;
    XFocus& operator=(const XFocus&) = delete;

    bool connected() const { return m_display != nullptr; }

    // The largest viewable top-level window whose _NET_WM_PID is `pid`.
    std::optional<Window> window_of(pid_t pid)
    {
        ::Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return std::nullopt;
        std::optional<::Window> best;
        long best_area = 0;
        const Atom pid_atom = XInternAtom(m_display, "_NET_WM_PID", False);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(m_display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(m_display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &after, &data)
                    == Success
                && data && items == 1 && format == 32) {
                const long window_pid = *reinterpret_cast<long*>(data);
                const long area = long(attributes.width) * attributes.height;
                if (window_pid == pid && area > best_area) {
                    best = children[i];
                    best_area = area;
                }
            }
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return best;
    }

    // Takes the focus from every window, then gives it to `window`.
    void refocus(::Window window)
    {
        XSetInputFocus(m_display, None, RevertToNone, CurrentTime);
        XSync(m_display, False);
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

} // namespace watch_test
