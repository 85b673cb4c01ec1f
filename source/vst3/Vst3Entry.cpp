// The plug-in's VST3 entry point. JUCE's VST3 client (checked: 7.0.5 and 8.0.12) trusts
// what a host hands its component: the size in its state trailer (a damaged project
// crashes the host), the size of a state stream, the length of a block, the shape of a
// block's buses; and its controller stores any value it is handed, NaN too. Its factory is
// compiled under another name (source/CMakeLists.txt); hosts get this one, which makes
// every component and controller through JUCE's and hands out a guard around each
// (GuardedComponent.h, GuardedController.h).
#include "GuardedComponent.h"
#include "GuardedController.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstring>
#include <mutex>

#if ! ((JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5) \
       || (JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER <= 12))
    #error "Check that this JUCE's VST3 client still exports GetPluginFactory, that its component and controller answer the interfaces their guards answer, and that they find each other through the same private interfaces"
#endif

extern "C" Steinberg::IPluginFactory* PLUGIN_API morvelle_juce_GetPluginFactory();

using namespace Steinberg;

namespace morvelle
{
namespace
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // deletes itself through release() alone
    class GuardedFactory final : public IPluginFactory3
    {
    public:
        explicit GuardedFactory (IPluginFactory* frameworkFactory)
            : framework (frameworkFactory)
        {
            void* third = nullptr;
            if (framework->queryInterface (IPluginFactory3::iid, &third) == kResultOk)
                framework3 = static_cast<IPluginFactory3*> (third);
        }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            if (obj == nullptr)
                return kInvalidArgument;
            const auto is = [wanted] (const TUID other) { return FUnknownPrivate::iidEqual (wanted, other); };
            if (is (FUnknown::iid) || is (IPluginFactory::iid) || (framework3 != nullptr && (is (IPluginFactory2::iid) || is (IPluginFactory3::iid))))
            {
                addRef();
                *obj = static_cast<IPluginFactory3*> (this);
                return kResultOk;
            }
            *obj = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return ++references; }

        uint32 PLUGIN_API release() override;

        tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override { return framework->getFactoryInfo (info); }
        int32 PLUGIN_API countClasses() override { return framework->countClasses(); }
        tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
        {
            return framework->getClassInfo (index, info);
        }
        tresult PLUGIN_API getClassInfo2 (int32 index, PClassInfo2* info) override
        {
            return framework3->getClassInfo2 (index, info);
        }
        tresult PLUGIN_API getClassInfoUnicode (int32 index, PClassInfoW* info) override
        {
            return framework3->getClassInfoUnicode (index, info);
        }
        tresult PLUGIN_API setHostContext (FUnknown* context) override { return framework3->setHostContext (context); }

        tresult PLUGIN_API createInstance (FIDString cid, FIDString wanted, void** obj) override
        {
            if (obj == nullptr)
                return kInvalidArgument;
            *obj = nullptr;
            if (cid == nullptr || wanted == nullptr)
                return kInvalidArgument;

            const auto guard = guardFor (cid);
            if (guard == Guard::none)
                return framework->createInstance (cid, wanted, obj);

            void* made = nullptr;
            const auto result = framework->createInstance (cid, FUnknown::iid, &made);
            if (result != kResultOk || made == nullptr)
                return result;

            auto* frameworkObject = static_cast<FUnknown*> (made);
            FUnknown* guarded = guard == Guard::component
                                    ? static_cast<FUnknown*> (Vst3Guard::GuardedComponent::wrap (frameworkObject))
                                    : static_cast<FUnknown*> (Vst3Guard::GuardedController::wrap (frameworkObject, cid));
            if (guarded == nullptr)
                return kNoInterface;
            const auto answer = guarded->queryInterface (wanted, obj);
            guarded->release();
            return answer;
        }

    private:
        ~GuardedFactory()
        {
            if (framework3 != nullptr)
                framework3->release();
            framework->release();
        }

        enum class Guard
        {
            none,
            component,
            controller
        };

        // Which guard the class the factory lists with this ID gets: the audio module class
        // (the component) and the controller class are guarded, any other is JUCE's own.
        Guard guardFor (FIDString cid)
        {
            for (int32 i = 0; i < framework->countClasses(); ++i)
            {
                PClassInfo info;
                if (framework->getClassInfo (i, &info) != kResultOk || ! FUnknownPrivate::iidEqual (info.cid, cid))
                    continue;
                if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                    return Guard::component;
                if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                    return Guard::controller;
            }
            return Guard::none;
        }

        std::atomic<uint32> references { 1 }; // reaches zero only under factoryLock
        IPluginFactory* framework;
        IPluginFactory3* framework3 = nullptr;
    };
#pragma GCC diagnostic pop

    // Like JUCE's factory: one for the module at a time, with a reference more for every
    // call. The lock keeps a call from taking the one whose last reference goes.
    std::mutex factoryLock;
    GuardedFactory* factory = nullptr;

    uint32 PLUGIN_API GuardedFactory::release()
    {
        const std::scoped_lock lock (factoryLock);
        const auto left = --references;
        if (left == 0)
        {
            factory = nullptr;
            delete this;
        }
        return left;
    }
}
} // namespace morvelle

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    using morvelle::factory;
    const std::scoped_lock lock (morvelle::factoryLock);
    if (factory != nullptr)
    {
        factory->addRef();
        return factory;
    }

    auto* framework = morvelle_juce_GetPluginFactory();
    if (framework == nullptr)
        return nullptr;
    factory = new morvelle::GuardedFactory (framework);
    return factory;
}
