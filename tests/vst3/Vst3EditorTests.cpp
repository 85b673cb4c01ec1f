// The editor as a Linux host shows it: a view embedded in the host's own X11 window, served by the
// run loop the host offers through its frame, opened and closed again as users do.
#include "EditorHost.h"
#include "InChild.h"
#include "X11Parent.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace morvelle
{

using namespace Vst3Host;
using namespace std::chrono_literals;

namespace
{
    std::pair<int, int> sizeOf (const ViewRect& r) { return { r.getWidth(), r.getHeight() }; }

    // Serves the run loop until `done` holds, or for two seconds: the X server and the editor
    // answer in their own time, later on a loaded machine.
    bool pumpUntil (PlugFrame& frame, const std::function<bool()>& done)
    {
        for (int i = 0; i < 40 && ! done(); ++i)
            frame.pump (50ms);
        return done();
    }
} // namespace

TEST (Vst3Editor, OffersOnlyItsEditorViewForX11Embedding)
{
    Instance instance;

    for (const auto* name : { "parameters", "", static_cast<const char*> (nullptr) })
        EXPECT_EQ (IPtr<IPlugView> (owned (instance.controller->createView (name))), nullptr) << (name ? name : "null");

    const auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    for (const auto* other : { kPlatformTypeHWND, kPlatformTypeNSView, kPlatformTypeHIView, "Wayland" })
        EXPECT_EQ (view->isPlatformTypeSupported (other), kResultFalse) << other;

    // Its size is known before it is attached: hosts size their window by it.
    ViewRect size;
    EXPECT_EQ (view->getSize (&size), kResultOk);
    EXPECT_EQ (sizeOf (size), std::make_pair (800, 400));
}

TEST (Vst3Editor, OpensEmbeddedAtItsFixedSizeAndClosesAgainAndAgain)
{
    const X11Parent parent (800, 400);
    if (! parent.isOpen())
        GTEST_SKIP() << "no X display: the suite runs under xvfb-run";

    Instance instance;
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        PlugFrame frame;
        auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
        ASSERT_NE (view, nullptr);

        // One editor per instance at a time.
        EXPECT_EQ (IPtr<IPlugView> (owned (instance.controller->createView (Vst::ViewType::kEditor))), nullptr);

        ASSERT_EQ (view->setFrame (&frame), kResultOk);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (parent.id()), kPlatformTypeX11EmbedWindowID), kResultOk);

        // Embedded in our window at its size, served by our run loop, and it asked for no other size.
        const std::vector<std::pair<int, int>> embedded { { 800, 400 } };
        EXPECT_TRUE (pumpUntil (frame, [&] { return parent.childSizes() == embedded; }));
        EXPECT_EQ (parent.childSizes(), embedded);
        EXPECT_GT (frame.descriptorsWatched(), 0u);
        ASSERT_TRUE (frame.lastResize.has_value());
        EXPECT_EQ (sizeOf (*frame.lastResize), std::make_pair (800, 400));

        // Fixed size: not resizable, any size asked for is answered with its own.
        ViewRect size;
        EXPECT_EQ (view->canResize(), kResultFalse);
        ViewRect asked { 0, 0, 1000, 700 };
        EXPECT_EQ (view->checkSizeConstraint (&asked), kResultOk);
        EXPECT_EQ (sizeOf (asked), std::make_pair (800, 400));
        ViewRect fixed { 0, 0, 800, 400 };
        EXPECT_EQ (view->onSize (&fixed), kResultOk);
        EXPECT_EQ (view->getSize (&size), kResultOk);
        EXPECT_EQ (sizeOf (size), std::make_pair (800, 400));

        // Closed: its window is gone from ours and it watches nothing more.
        EXPECT_EQ (view->removed(), kResultOk);
        EXPECT_TRUE (pumpUntil (frame, [&] { return parent.childSizes().empty(); }));
        EXPECT_EQ (frame.descriptorsWatched(), 0u);
        view->setFrame (nullptr);

        // Released, it holds what the framework's editor is known to keep: it asks the frame
        // for its run loop on attaching and again on removal, and lets go of neither answer.
        // More would be a leak of ours; fewer, a framework that has mended it.
        view = nullptr;
        EXPECT_EQ (frame.referenceCount(), 3u) << "references to the host's frame kept by the editor";
    }
}

TEST (Vst3Editor, TakesTheDisplayScalesOfHostsAndIgnoresTheRest)
{
    if (! X11Parent (800, 400).isOpen())
        GTEST_SKIP() << "no X display: the suite runs under xvfb-run";

    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float factor;
        std::pair<int, int> size; // what the view then asks for and reports
    };
    const Case cases[] = {
        { 1.0f, { 800, 400 } },  { 1.25f, { 1000, 500 } }, { 1.5f, { 1200, 600 } },      { 2.0f, { 1600, 800 } },
        { 3.0f, { 2400, 1200 } }, { 0.0f, { 800, 400 } },  { -1.0f, { 800, 400 } },      { 0.1f, { 800, 400 } },
        { 9.0f, { 800, 400 } },   { 1.0e9f, { 800, 400 } }, { inf, { 800, 400 } },       { -inf, { 800, 400 } },
        { std::numeric_limits<float>::quiet_NaN(), { 800, 400 } },
    };

    const auto run = [] (const Case& c) -> std::string
    {
        const X11Parent parent (800, 400);
        Instance instance;
        PlugFrame frame;
        auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
        if (view == nullptr)
            return "no view";
        if (view->setFrame (&frame) != kResultOk)
            return "the view took no frame";
        if (const auto result = view->attached (reinterpret_cast<void*> (parent.id()), kPlatformTypeX11EmbedWindowID);
            result != kResultOk)
            return "the view did not attach: " + std::to_string (result) + (parent.isOpen() ? "" : " (no X window)");
        pumpUntil (frame, [&] { return ! parent.childSizes().empty(); });

        // Asked for by its ID: the SDK defines the interface's FUID only in a plug-in's build.
        void* scaling = nullptr;
        if (view->queryInterface (IPlugViewContentScaleSupport_iid, &scaling) != kResultOk)
            return "the view takes no scale factor";
        static_cast<IPlugViewContentScaleSupport*> (scaling)->setContentScaleFactor (c.factor);
        static_cast<IPlugViewContentScaleSupport*> (scaling)->release();
        frame.pump (std::chrono::milliseconds (300));

        std::string problem;
        ViewRect size;
        view->getSize (&size);
        if (sizeOf (size) != c.size)
            problem = "reports " + std::to_string (size.getWidth()) + "x" + std::to_string (size.getHeight());
        else if (frame.lastResize && sizeOf (*frame.lastResize) != c.size)
            problem = "asked the host for " + std::to_string (frame.lastResize->getWidth()) + "x"
                      + std::to_string (frame.lastResize->getHeight());
        view->removed();
        view->setFrame (nullptr);
        return problem;
    };

    for (const auto& c : cases)
        EXPECT_IN_CHILD (run (c)) << "scale " << c.factor;
}

} // namespace morvelle
