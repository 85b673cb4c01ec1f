/*
 * Fakes pointer motion and first-button presses on the default X display through XTest. All calls
 * share one connection, opened on first use, and each event is flushed at once so it reaches the
 * server before the caller goes on.
 */
#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace morvelle
{

namespace
{
    Display* display()
    {
        static Display* const opened = XOpenDisplay (nullptr);
        return opened;
    }
}

namespace FakePointer
{
    bool isAvailable()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
    }

    void moveTo (int x, int y)
    {
        // Screen -1 means the screen the pointer is on now. Like press and release, this uses the
        // display unchecked, so isAvailable comes first.
        XTestFakeMotionEvent (display(), -1, x, y, CurrentTime);
        XFlush (display());
    }

    void press()
    {
        XTestFakeButtonEvent (display(), 1, True, CurrentTime);
        XFlush (display());
    }

    void release()
    {
        XTestFakeButtonEvent (display(), 1, False, CurrentTime);
        XFlush (display());
    }
}

} // namespace morvelle
