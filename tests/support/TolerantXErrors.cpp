// Linked into every suite that opens windows (NEEDS_XVFB). Kept apart from every JUCE
// header: Xlib's macros (None, Bool, Status...) clash with JUCE names.
#include <X11/Xlib.h>

namespace morvelle
{

namespace
{
    // A bare X server without a window manager answers some of JUCE's property requests with errors
    // such as BadAtom; Xlib's default handler would end the whole test run at the first of them.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    // Installed before main, and so before JUCE opens its display.
    [[maybe_unused]] const auto installed = XSetErrorHandler (ignoreXError);
}

} // namespace morvelle
