#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <initializer_list>

// A desktop's window manager names these atoms; JUCE only looks them up, and on a bare X server
// (Xvfb) it would then set a window property of atom 0, which the server refuses. The connection
// stays open: a bare server forgets its atoms when its last client leaves.
void nameWindowManagerAtoms()
{
    // Kept where leak checkers can see it: it lives as long as the process, on purpose.
    static Display* display = nullptr;
    if (display != nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                              "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS",
                              "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_CLOSE",
                              "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ICON" })
        XInternAtom (display, name, False);
}

// The width of the first image in the window's _NET_WM_ICON, or 0 when it has none.
long windowIconWidth (unsigned long window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long width = 0;

    if (XGetWindowProperty (display, (Window) window, XInternAtom (display, "_NET_WM_ICON", False), 0, 2, False,
                            XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count >= 1)
        width = reinterpret_cast<long*> (data)[0];

    if (data != nullptr)
        XFree (data);
    XCloseDisplay (display);
    return width;
}

// Moves the server's real pointer to the screen's bottom-right corner, away from the windows that
// tests open at the top left: the pointer the tests drive through a window's peer is then the only one.
void parkRealPointer()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    const auto screen = DefaultScreen (display);
    XWarpPointer (display, None, RootWindow (display, screen), 0, 0, 0, 0, DisplayWidth (display, screen) - 1, DisplayHeight (display, screen) - 1);
    XSync (display, False);
    XCloseDisplay (display);
}

// Puts the server's real pointer at a point of the screen: the framework asks the server where
// the pointer is when it decides what lies under it.
void moveRealPointer (int x, int y)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    XWarpPointer (display, None, RootWindow (display, DefaultScreen (display)), 0, 0, 0, 0, x, y);
    XSync (display, False);
    XCloseDisplay (display);
}
