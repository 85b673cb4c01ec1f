#pragma once

namespace morvelle
{

// Moves the X pointer and presses its first button through the XTest extension, as a user's
// mouse would: for suites that drive a plug-in's own editor, which a host sees only as a window.
// Kept apart from every JUCE header (Xlib's macros clash with JUCE names).
namespace FakePointer
{
    // Whether the display (DISPLAY) offers the extension.
    bool isAvailable();

    // In screen pixels.
    void moveTo (int x, int y);
    void press();
    void release();
}

} // namespace morvelle
