/*
 * Serves the host frame's side of the VST3 Linux run loop. A plug-in view registers file
 * descriptors and timers here, and pump() serves them on the calling thread for a set time: it
 * polls the descriptors, then fires the timers that are due. Registrations are plain pointers kept
 * in two vectors, so a callback may add or remove registrations while pump runs. Before each
 * callback, pump checks that the registration is still there. resizeView records the size asked
 * for in lastResize and passes it straight back to the view.
 */
#include "EditorHost.h"

#include <algorithm>
#include <poll.h>

// The SDK defines these IDs in sources a host does not otherwise need.
namespace Steinberg
{
    DEF_CLASS_IID (IPlugView)
    DEF_CLASS_IID (IPlugFrame)
    namespace Linux
    {
        DEF_CLASS_IID (IEventHandler)
        DEF_CLASS_IID (ITimerHandler)
        DEF_CLASS_IID (IRunLoop)
    } // namespace Linux
} // namespace Steinberg

namespace morvelle
{

namespace Vst3Host
{
    tresult PLUGIN_API PlugFrame::resizeView (IPlugView* view, ViewRect* newSize)
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        // The size is recorded before the view answers, so tests see what was asked for even if
        // onSize fails.
        lastResize = *newSize;
        return view->onSize (newSize);
    }

    tresult PLUGIN_API PlugFrame::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
    {
        if (handler == nullptr || fd < 0)
            return kInvalidArgument;
        // The same handler may watch several descriptors; unregistering it drops all of its
        // watches at once.
        watches.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API PlugFrame::unregisterEventHandler (Linux::IEventHandler* handler)
    {
        std::erase_if (watches, [&] (const Watch& w) { return w.handler == handler; });
        return kResultOk;
    }

    tresult PLUGIN_API PlugFrame::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
    {
        // A zero interval is refused, since such a timer would fall due on every pass of pump.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        const std::chrono::milliseconds interval ((long) milliseconds);
        // The first firing is one interval after registration.
        timers.push_back ({ handler, interval, std::chrono::steady_clock::now() + interval });
        return kResultOk;
    }

    tresult PLUGIN_API PlugFrame::unregisterTimer (Linux::ITimerHandler* handler)
    {
        std::erase_if (timers, [&] (const Timer& t) { return t.handler == handler; });
        return kResultOk;
    }

    void PlugFrame::pump (std::chrono::milliseconds duration)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + duration;

        while (Clock::now() < end)
        {
            auto wakeUp = end;
            for (const auto& timer : timers)
                wakeUp = std::min (wakeUp, timer.due);

            std::vector<pollfd> fds;
            for (const auto& watch : watches)
                fds.push_back ({ watch.fd, POLLIN, 0 });

            const auto wait = std::chrono::ceil<std::chrono::milliseconds> (wakeUp - Clock::now()).count();
            // Each wait is at most 10 ms, so new registrations and the end time are noticed soon.
            // An overdue timer makes the wait negative, which is clamped to 0. For example, a
            // timer due in 3.2 ms gives a 4 ms wait, and no timers with 50 ms left gives 10 ms.
            poll (fds.data(), fds.size(), (int) std::clamp<long> (wait, 0, 10));

            // A handler may register or unregister others while it runs: each is looked up again.
            for (const auto& ready : fds)
                if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    for (const auto& watch : std::vector<Watch> (watches))
                        if (watch.fd == ready.fd &&
                            std::any_of (watches.begin(), watches.end(),
                                         [&] (const Watch& w)
                                         { return w.handler == watch.handler && w.fd == watch.fd; }))
                            watch.handler->onFDIsSet (watch.fd);

            // This loop walks a copy because onTimer may add or remove timers.
            for (const auto& timer : std::vector<Timer> (timers))
                if (timer.due <= Clock::now())
                    if (auto still = std::find_if (timers.begin(), timers.end(),
                                                   [&] (const Timer& t) { return t.handler == timer.handler; });
                        still != timers.end())
                    {
                        // The due time moves on before the call, because onTimer may erase this
                        // entry and leave `still` dangling. It moves from the previous due time,
                        // not from now: a timer with a 16 ms interval reached 40 ms late fires on
                        // each of the next passes until it is back in the future.
                        still->due += still->interval;
                        timer.handler->onTimer();
                    }
        }
    }
} // namespace Vst3Host

} // namespace morvelle
