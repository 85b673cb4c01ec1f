// The plug-in's LV2 entry point. JUCE's LV2 client (checked: 7.0.5 and 8.0.12) leaves
// the descriptor's activate() and deactivate() empty, while LV2 asks activate() to
// reset everything that depends on the instance's history. This file takes JUCE's
// descriptor, compiled under another name (source/CMakeLists.txt), and hands hosts a
// copy whose activate() also starts the processor afresh; every other entry is JUCE's.
#include "PluginProcessor.h"

#include <lv2/core/lv2.h>

#include <array>
#include <atomic>

#if ! ((JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5) \
       || (JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER <= 12))
    #error "Check that this JUCE's LV2 client still exports lv2_descriptor and still leaves activate() empty"
#endif

extern "C" const LV2_Descriptor* morvelle_juce_lv2_descriptor (uint32_t index);

namespace
{
    // Which processor each live instance holds. Filled and emptied by instantiate and
    // cleanup; read by activate without a lock, as some hosts activate on their audio thread.
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        std::atomic<TalvoriAudioProcessor*> processor { nullptr };
    };

    std::array<Instance, 1024> instances;

    const LV2_Descriptor& juceDescriptor() { return *morvelle_juce_lv2_descriptor (0); }

    void remember (LV2_Handle handle, TalvoriAudioProcessor* processor)
    {
        for (auto& instance : instances)
        {
            LV2_Handle empty = nullptr;
            if (instance.handle.compare_exchange_strong (empty, handle, std::memory_order_acq_rel))
            {
                instance.processor.store (processor, std::memory_order_release);
                return;
            }
        }
        // More instances than places: the ones beyond keep JUCE's behaviour.
    }

    Instance* find (LV2_Handle handle) noexcept
    {
        for (auto& instance : instances)
            if (instance.handle.load (std::memory_order_acquire) == handle)
                return &instance;
        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        TalvoriAudioProcessor::takeLastConstructedOnThisThread(); // none made here so far
        const auto handle = juceDescriptor().instantiate (descriptor, sampleRate, bundlePath, features);
        auto* processor = TalvoriAudioProcessor::takeLastConstructedOnThisThread();
        if (handle != nullptr && processor != nullptr)
            remember (handle, processor);
        return handle;
    }

    void activate (LV2_Handle handle)
    {
        juceDescriptor().activate (handle);
        if (auto* instance = find (handle))
            if (auto* processor = instance->processor.load (std::memory_order_acquire))
                processor->startAfresh();
    }

    void cleanup (LV2_Handle handle)
    {
        if (auto* instance = find (handle))
        {
            instance->processor.store (nullptr, std::memory_order_relaxed);
            instance->handle.store (nullptr, std::memory_order_release);
        }
        juceDescriptor().cleanup (handle);
    }
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* juce = morvelle_juce_lv2_descriptor (index);
    if (juce == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { juce->URI, instantiate, juce->connect_port, activate,
                                             juce->run, juce->deactivate, cleanup, juce->extension_data };
    return &descriptor;
}
