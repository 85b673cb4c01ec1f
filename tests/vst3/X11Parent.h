#pragma once

#include <utility>
#include <vector>

namespace morvelle
{

// The host's own window on $DISPLAY that a plug-in's view is embedded in. Kept apart from the
// SDK's headers: Xlib's macros (None, Bool, Status...) clash with names there.
class X11Parent
{
public:
    X11Parent (int width, int height);
    ~X11Parent();
    X11Parent (const X11Parent&) = delete;
    X11Parent& operator= (const X11Parent&) = delete;

    bool isOpen() const { return window != 0; }
    unsigned long id() const { return window; }

    // The sizes of the windows the plug-in put inside this one.
    std::vector<std::pair<int, int>> childSizes() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};

} // namespace morvelle
