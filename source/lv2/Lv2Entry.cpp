// The plug-in's LV2 entry point. Hosts get JUCE's descriptor (compiled under another
// name, source/CMakeLists.txt) behind a thin instance of ours that mends two things of
// JUCE's LV2 client (checked: 7.0.5 and 8.0.12):
//  - activate() is empty there, while LV2 asks it to reset everything that depends on
//    the instance's history: ours also starts the processor afresh;
//  - its state restore decodes the saved string with a decoder that allocates whatever
//    size the text names: ours checks the string first and refuses a damaged one, so that
//    a damaged preset or session leaves the instance as it was instead of ending the host.
// Every other entry, and every other extension, is JUCE's.
#include "FrameworkBase64.h"
#include "PluginProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string_view>

#if ! ((JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5) \
       || (JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER <= 12))
    #error "Check that this JUCE's LV2 client still exports lv2_descriptor, leaves activate() empty, restores its state string unchecked and hands out no other interface that takes an instance"
#endif

extern "C" const LV2_Descriptor* morvelle_juce_lv2_descriptor (uint32_t index);

namespace
{
    const LV2_Descriptor& juceDescriptor() { return *morvelle_juce_lv2_descriptor (0); }

    const LV2_State_Interface& juceState()
    {
        return *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    }

    // What a host holds as the instance: JUCE's, with what our entries need beside it.
    struct Instance
    {
        LV2_Handle juce;
        TalvoriAudioProcessor* processor;

        // The keys and types JUCE's restore reads, mapped once by the host's map.
        LV2_URID program, stateString, atomInt, atomString;
    };

    Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

    const LV2_URID_Map* findMap (const LV2_Feature* const* features)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
                return static_cast<const LV2_URID_Map*> ((*feature)->data);
        return nullptr;
    }

    LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        TalvoriAudioProcessor::takeLastConstructedOnThisThread(); // none made here so far
        const auto handle = juceDescriptor().instantiate (descriptor, sampleRate, bundlePath, features);
        auto* processor = TalvoriAudioProcessor::takeLastConstructedOnThisThread();
        if (handle == nullptr)
            return nullptr;

        // JUCE's instantiate refuses a host without a map, so there is one here.
        const auto* map = findMap (features);
        const auto urid = [map] (const juce::String& uri) { return map->map (map->handle, uri.toRawUTF8()); };
        const juce::String uri (JucePlugin_LV2URI);
        return new Instance { handle,
                              processor,
                              urid (uri + ":Program"),
                              urid (uri + ":StateString"),
                              urid (LV2_ATOM__Int),
                              urid (LV2_ATOM__String) };
    }

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        juceDescriptor().connect_port (instanceOf (handle).juce, port, data);
    }

    void activate (LV2_Handle handle)
    {
        auto& instance = instanceOf (handle);
        juceDescriptor().activate (instance.juce);
        if (instance.processor != nullptr)
            instance.processor->startAfresh();
    }

    void run (LV2_Handle handle, uint32_t sampleCount) { juceDescriptor().run (instanceOf (handle).juce, sampleCount); }

    void deactivate (LV2_Handle handle) { juceDescriptor().deactivate (instanceOf (handle).juce); }

    void cleanup (LV2_Handle handle)
    {
        const auto* instance = &instanceOf (handle);
        juceDescriptor().cleanup (instance->juce);
        delete instance;
    }

    LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                           const LV2_Feature* const* features)
    {
        return juceState().save (instanceOf (handle).juce, store, state, flags, features);
    }

    // Whether JUCE's restore may read what the host holds. It takes a program property if
    // there is one, else decodes the state string: that string must be whole, up to its
    // first NUL, as JUCE reads it (its writer stores the NUL too).
    bool mayRestore (const Instance& instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state)
    {
        size_t size = 0;
        uint32_t type = 0, flags = 0;

        const auto* program = retrieve (state, instance.program, &size, &type, &flags);
        if (program != nullptr && type == instance.atomInt && size == sizeof (int32_t))
            return true;

        const auto* text = static_cast<const char*> (retrieve (state, instance.stateString, &size, &type, &flags));
        if (text == nullptr || type != instance.atomString)
            return true; // JUCE answers these itself, decoding nothing

        return FrameworkBase64::isWhole (std::string_view (text, strnlen (text, size)));
    }

    LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                              uint32_t flags, const LV2_Feature* const* features)
    {
        const auto& instance = instanceOf (handle);
        if (! mayRestore (instance, retrieve, state))
            return LV2_STATE_ERR_UNKNOWN;
        return juceState().restore (instance.juce, retrieve, state, flags, features);
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { save, restore };
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &state;
        // The others (the Turtle step's recall) take no instance.
        return juceDescriptor().extension_data (uri);
    }
}

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* juce = morvelle_juce_lv2_descriptor (index);
    if (juce == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { juce->URI, instantiate, connectPort, activate, run,
                                             deactivate,  cleanup,     extensionData };
    return &descriptor;
}
