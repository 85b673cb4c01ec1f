// The module as a host first meets it: the factory and its two classes, the component kept apart
// from its controller and linked to it, and the lifecycle calls in every order hosts make them.
#include "InChild.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <set>

namespace morvelle
{

using namespace Vst3Host;

namespace
{
    // Narrows a null-terminated UTF-16 string to chars one code unit at a time; the cast keeps
    // only the low byte of each unit, so it serves only for comparing ASCII names like the ones
    // checked here.
    std::string ascii (const Vst::TChar* text)
    {
        std::string result;
        for (; *text != 0; ++text)
            result += (char) *text;
        return result;
    }

    // TUID is an array, so == on two of them would compare pointers; iidEqual compares the IDs
    // themselves.
    bool sameId (const TUID a, const TUID b) { return FUnknownPrivate::iidEqual (a, b); }

    // A short block of the test signal comes back finite and carrying the signal.
    bool processes (Parts& parts)
    {
        // 1024 frames rendered in blocks of 512, so the check spans two process() calls rather
        // than one.
        const auto input = testSignal (2, 1024);
        const auto output = render (*parts.processor, input, 512);
        // render returns empty when a call fails, and that is tested first so allFinite and rms
        // never judge a failed render; the output must also keep more than a tenth of the input's
        // RMS, so a silent or near-muted result fails too.
        return ! output.empty() && allFinite (output) && rms (output) > 0.1 * rms (input);
    }
} // namespace

TEST (Vst3Factory, ListsTheEffectAndItsControllerUnderOurNames)
{
    // Loaded on first use and kept for the whole process; when loading failed, error() says why.
    auto& module = Module::shared();
    ASSERT_TRUE (module.isLoaded()) << module.error();
    auto& factory = module.factory();

    PFactoryInfo factoryInfo {};
    ASSERT_EQ (factory.getFactoryInfo (&factoryInfo), kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Morvelle Audio");
    EXPECT_STREQ (factoryInfo.url, "https://morvelle.audio");
    EXPECT_STREQ (factoryInfo.email, "support@morvelle.audio");

    // FUnknownPtr queries the factory for IPluginFactory3 and is null when it lacks it;
    // getClassInfo2 and getClassInfoUnicode below need that interface.
    const FUnknownPtr<IPluginFactory3> factory3 (&factory);
    ASSERT_NE (factory3, nullptr);
    ASSERT_EQ (factory.countClasses(), 2);

    // A set, so the final check holds whichever order the factory lists the two classes in; the
    // loop bound relies on the count of 2 asserted just above.
    std::set<std::string> categories;
    for (int32 i = 0; i < 2; ++i)
    {
        PClassInfo2 info {};
        ASSERT_EQ (factory3->getClassInfo2 (i, &info), kResultOk);
        categories.insert (info.category);
        EXPECT_STREQ (info.name, "Morvelle Analog Console");
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_STREQ (info.subCategories, "Fx");
        EXPECT_STREQ (info.vendor, "Morvelle Audio");
        EXPECT_STREQ (info.version, "1.3.0");
        // rfind from position 0 matches only at the start, so this checks that the SDK version
        // string begins with "VST 3.".
        EXPECT_EQ (std::string (info.sdkVersion).rfind ("VST 3.", 0), 0u) << info.sdkVersion;

        PClassInfoW wide {};
        ASSERT_EQ (factory3->getClassInfoUnicode (i, &wide), kResultOk);
        EXPECT_EQ (ascii (wide.name), "Morvelle Analog Console");
        // The wide info at an index must describe the same class as the narrow info at that index.
        EXPECT_TRUE (sameId (wide.cid, info.cid));
    }
    EXPECT_EQ (categories, (std::set<std::string> { kVstAudioEffectClass, kVstComponentControllerClass }));
}

TEST (Vst3Factory, KeepsTheComponentAndTheControllerApart)
{
    // Neither part is initialised yet, so these queries test the classes as the factory makes
    // them.
    auto parts = Parts::create();

    TUID controllerClass {};
    ASSERT_EQ (parts.component->getControllerClassId (controllerClass), kResultOk);
    EXPECT_TRUE (sameId (controllerClass, Module::shared().controllerClass()));

    // An ID made up for this test, one that no class in the module is expected to carry.
    static const TUID nobodysInterface = INLINE_UID (0x12345678, 0x9abcdef0, 0x0fedcba9, 0x87654321);
    struct Ask
    {
        const char* what;
        FUnknown* object;
        const TUID& iid;
        bool answered;
    };
    // The component answers as processor and connection point as well, but never as the
    // controller; the controller answers only for itself and its connection point.
    const Ask asks[] = {
        { "component as IComponent", parts.component, Vst::IComponent::iid.toTUID(), true },
        { "component as IAudioProcessor", parts.component, Vst::IAudioProcessor::iid.toTUID(), true },
        { "component as IConnectionPoint", parts.component, Vst::IConnectionPoint::iid.toTUID(), true },
        { "component as IEditController", parts.component, Vst::IEditController::iid.toTUID(), false },
        { "controller as IEditController", parts.controller, Vst::IEditController::iid.toTUID(), true },
        { "controller as IConnectionPoint", parts.controller, Vst::IConnectionPoint::iid.toTUID(), true },
        { "controller as IComponent", parts.controller, Vst::IComponent::iid.toTUID(), false },
        { "controller as IAudioProcessor", parts.controller, Vst::IAudioProcessor::iid.toTUID(), false },
        { "component as an interface nobody has", parts.component, nobodysInterface, false },
    };
    for (const auto& ask : asks)
    {
        void* object = nullptr;
        // A successful query adds a reference, so each object found is released once below to keep
        // the count balanced; a refused query must also leave the pointer null.
        EXPECT_EQ (ask.object->queryInterface (ask.iid, &object) == kResultOk, ask.answered) << ask.what;
        EXPECT_EQ (object != nullptr, ask.answered) << ask.what;
        if (object != nullptr)
            static_cast<FUnknown*> (object)->release();
    }

    // The factory makes nothing it does not list, nor a listed class as an interface it lacks.
    auto& factory = Module::shared().factory();
    // Kept null across both createInstance calls, so each EXPECT_EQ shows that a refused creation
    // left the out pointer untouched or cleared.
    void* object = nullptr;
    EXPECT_NE (factory.createInstance (nobodysInterface, Vst::IComponent::iid, &object), kResultOk);
    EXPECT_EQ (object, nullptr);
    EXPECT_NE (factory.createInstance (Module::shared().componentClass(), Vst::IEditController::iid, &object),
               kResultOk);
    EXPECT_EQ (object, nullptr);
}

TEST (Vst3Connection, LinksTheControllerToItsComponentDirectlyOrThroughTheHost)
{
    // Each Instance is unlinked, terminated and released at the end of its iteration, before the
    // next link is tried.
    for (const auto link : { Link::direct, Link::throughProxies })
    {
        SCOPED_TRACE (link == Link::direct ? "direct" : "through the host's proxies");
        Instance instance (link);

        // Seven parameters and the framework's bypass switch, once the controller has found its component.
        EXPECT_EQ (instance.controller->getParameterCount(), 8);

        // And a change made on the controller reaches the component.
        EXPECT_EQ (instance.controller->setParamNormalized (instance.parameter ("Drive"), 0.75), kResultOk);
        // The saved block keeps a plain value rather than the normalized 0.75, so a match shows
        // the change crossed from the controller to the component and was mapped there.
        EXPECT_EQ (savedValue (saveState (*instance.component), "drive"), 9.0);
    }
}

TEST (Vst3Lifecycle, LivesThroughEveryOrderHostsCallItIn)
{
    // Applied one by one to a single Parts; the orders include ones that never connect, terminate
    // while still active, or initialise again after terminating.
    enum Step
    {
        initComponent,
        initController,
        connect,
        disconnect,
        start,
        activate,
        deactivate,
        process,
        terminateComponent,
        terminateController
    };
    struct Order
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Order orders[] = {
        { "component first, torn down in reverse",
          { initComponent, initController, connect, start, process, deactivate, disconnect, terminateController,
            terminateComponent } },
        { "controller first, component torn down first",
          { initController, initComponent, connect, start, process, deactivate, disconnect, terminateComponent,
            terminateController } },
        { "terminated while active",
          { initComponent, initController, connect, start, process, disconnect, terminateComponent,
            terminateController } },
        { "activated twice, deactivated twice",
          { initComponent, initController, connect, start, activate, process, deactivate, deactivate, disconnect,
            terminateController, terminateComponent } },
        { "deactivated and activated again between blocks",
          { initComponent, initController, connect, start, process, deactivate, activate, process, deactivate,
            disconnect, terminateController, terminateComponent } },
        { "initialised again after terminate",
          { initComponent, initController, connect, disconnect, terminateController, terminateComponent, initComponent,
            initController, connect, start, process, deactivate, disconnect, terminateController,
            terminateComponent } },
        { "never connected",
          { initComponent, initController, start, process, deactivate, terminateController, terminateComponent } },
    };

    // Stops at the first step that fails and names its 1-based position within the order; an empty
    // string means every step succeeded.
    const auto run = [] (const Order& order) -> std::string
    {
        auto parts = Parts::create();
        for (std::size_t i = 0; i < order.steps.size(); ++i)
        {
            bool ok = true;
            switch (order.steps[i])
            {
                case initComponent:
                    ok = parts.component->initialize (hostContext()) == kResultOk;
                    break;
                case initController:
                    ok = parts.controller->initialize (hostContext()) == kResultOk;
                    break;
                case connect:
                    // Only the direct link is exercised here; the test above covers the host's
                    // proxies.
                    ok = parts.connect (Link::direct) == kResultOk;
                    break;
                case disconnect:
                    ok = parts.disconnect() == kResultOk;
                    break;
                case start:
                    // Per Parts::start, this already activates and starts processing, so the
                    // orders need no separate activate, and an explicit one after it is a second
                    // setActive (true).
                    ok = parts.start();
                    break;
                case activate:
                    ok = parts.component->setActive (true) == kResultOk;
                    break;
                case deactivate:
                    ok = parts.component->setActive (false) == kResultOk;
                    break;
                case process:
                    // Fails on an empty, non-finite or near-silent render, not only on a bad
                    // return code.
                    ok = processes (parts);
                    break;
                case terminateComponent:
                    ok = parts.component->terminate() == kResultOk;
                    break;
                case terminateController:
                    ok = parts.controller->terminate() == kResultOk;
                    break;
            }
            if (! ok)
                return "step " + std::to_string (i + 1) + " failed";
        }
        return {};
    };

    for (const auto& order : orders)
        EXPECT_IN_CHILD (run (order)) << order.name;
}

} // namespace morvelle
