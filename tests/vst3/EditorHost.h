#pragma once

#include "Vst3Host.h"

#include <chrono>
#include <optional>
#include <vector>

namespace morvelle
{

namespace Vst3Host
{
    // The host's frame around a plug-in's view, and the Linux run loop it offers through
    // queryInterface: the framework's editor hands its file descriptors (its X connection, its
    // message queue) to the loop and is served from the thread that calls pump(), as in a host.
    class PlugFrame : public HostObject<IPlugFrame, Linux::IRunLoop>
    {
    public:
        // The host's window owns its frame: references only count, so that any a plug-in keeps show.
        uint32 PLUGIN_API release() override { return --references; }
        uint32 referenceCount() const { return references; }

        // Resizes as a host does: takes the size and tells the view through onSize.
        tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override;

        tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
        tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override;
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override;
        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override;

        // Serves the watched descriptors and the timers that fall due, for this long.
        void pump (std::chrono::milliseconds duration);

        std::size_t descriptorsWatched() const { return watches.size(); }
        std::optional<ViewRect> lastResize;

    private:
        struct Watch
        {
            Linux::IEventHandler* handler;
            Linux::FileDescriptor fd;
        };
        struct Timer
        {
            Linux::ITimerHandler* handler;
            std::chrono::milliseconds interval;
            std::chrono::steady_clock::time_point due;
        };

        std::vector<Watch> watches;
        std::vector<Timer> timers;
    };
} // namespace Vst3Host

} // namespace morvelle
