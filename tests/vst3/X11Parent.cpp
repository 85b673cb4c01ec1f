/*
 * Opens a connection to the X server named by $DISPLAY, creates and maps a plain window of the
 * requested size on it, and can later report the sizes of windows placed inside it. If no
 * connection can be made, display stays null and window stays 0. In that case isOpen is false,
 * childSizes returns an empty list, and the destructor does nothing.
 */
#include "X11Parent.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace morvelle
{

namespace
{
    Display* asDisplay (void* display) { return static_cast<Display*> (display); }
} // namespace

X11Parent::X11Parent (int width, int height)
{
    // A server that has just seen many short-lived clients (a suite's children) may turn a
    // new one away for a moment.
    auto* x = XOpenDisplay (nullptr);
    // Retries only when DISPLAY is set, up to 40 times 50 ms (about two seconds); with DISPLAY
    // unset a retry cannot succeed.
    for (int attempt = 0; x == nullptr && attempt < 40 && std::getenv ("DISPLAY") != nullptr; ++attempt)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        x = XOpenDisplay (nullptr);
    }
    if (x == nullptr)
        return;

    display = x;
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, (unsigned) width, (unsigned) height, 0, 0, 0);
    XMapWindow (x, window);
    // Waits until the server has created and mapped the window, so the id handed out names a
    // window that already exists there.
    XSync (x, False);
}

X11Parent::~X11Parent()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (asDisplay (display), window);
    XCloseDisplay (asDisplay (display));
}

std::vector<std::pair<int, int>> X11Parent::childSizes() const
{
    std::vector<std::pair<int, int>> sizes;
    if (display == nullptr)
        return sizes;

    auto* x = asDisplay (display);
    // Flushes and waits, so windows the plug-in has just created or resized are seen by the query
    // below.
    XSync (x, False);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree (x, window, &root, &parent, &children, &count) == 0)
        return sizes;

    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (x, children[i], &attributes) != 0)
            sizes.emplace_back (attributes.width, attributes.height);
    }
    // XQueryTree allocates the child list; it must be released with XFree, not delete.
    if (children != nullptr)
        XFree (children);
    return sizes;
}

} // namespace morvelle
