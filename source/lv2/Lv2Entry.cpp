// The plug-in's LV2 entry point. Hosts get JUCE's descriptor (compiled under another
// name, source/CMakeLists.txt) with some of its entries mended (checked: JUCE 7.0.5 and
// 8.0.12):
//  - activate() is empty there, while LV2 asks it to reset everything that depends on
//    the instance's history: ours also starts the processor afresh;
//  - its state restore decodes the saved string with a decoder that allocates whatever
//    size the text names: ours checks the string first and refuses a damaged one, so that
//    a damaged preset or session leaves the instance as it was instead of ending the host;
//  - its save answers success whatever the host's store answered: ours passes a failure on;
//  - its instantiate prepares for whatever block length the host announces (-1 crashes it,
//    INT32_MAX throws bad_alloc out of it): ours refuses a length of 0 or less, prepares
//    for at most HostLimits::maximumBlockSamples, and lets nothing be thrown to the host;
// Every other entry, and every other extension, is JUCE's.
#include "FrameworkBase64.h"
#include "PluginProcessor.h"
#include "hosts/HostLimits.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#if ! ((JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5) \
       || (JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER <= 12))
    #error "Check that this JUCE's LV2 client still exports lv2_descriptor, leaves activate() empty and restores its state string unchecked"
#endif

extern "C" const LV2_Descriptor* morvelle_juce_lv2_descriptor (uint32_t index);

namespace morvelle
{
namespace
{
    const LV2_Descriptor& juceDescriptor() { return *morvelle_juce_lv2_descriptor (0); }

    const LV2_State_Interface& juceState()
    {
        return *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
    }

    // What our entries need of a live instance. Hosts hold JUCE's own handle (JUCE's editor
    // reaches the instance through it), so these are found by that handle: in a list that
    // grows as more instances live at once and whose places are reused, never freed, so
    // that activate can search it without a lock (some hosts activate on their audio thread).
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        std::atomic<Instance*> next { nullptr };

        TalvoriAudioProcessor* processor = nullptr;
        // The keys and types JUCE's restore reads, mapped once by the host's map.
        LV2_URID program = 0, stateString = 0, atomInt = 0, atomString = 0;
    };

    std::atomic<Instance*> instances { nullptr };

    // A place for `handle`: a free one, else a new one at the head of the list.
    Instance& place (LV2_Handle handle)
    {
        for (auto* instance = instances.load (std::memory_order_acquire); instance != nullptr;
             instance = instance->next.load (std::memory_order_acquire))
        {
            LV2_Handle empty = nullptr;
            if (instance->handle.compare_exchange_strong (empty, handle, std::memory_order_acq_rel))
                return *instance;
        }

        auto* added = new Instance();
        added->handle.store (handle, std::memory_order_relaxed);
        auto* head = instances.load (std::memory_order_relaxed);
        do
            added->next.store (head, std::memory_order_relaxed);
        while (! instances.compare_exchange_weak (head, added, std::memory_order_release, std::memory_order_relaxed));
        return *added;
    }

    Instance* find (LV2_Handle handle) noexcept
    {
        for (auto* instance = instances.load (std::memory_order_acquire); instance != nullptr;
             instance = instance->next.load (std::memory_order_acquire))
            if (instance->handle.load (std::memory_order_acquire) == handle)
                return instance;
        return nullptr;
    }

    const void* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return (*feature)->data;
        return nullptr;
    }

    // The first option with `key`, in an array that ends, as JUCE reads it, at a null value.
    const LV2_Options_Option* findOption (const LV2_Options_Option* options, LV2_URID key)
    {
        for (auto* option = options; option->value != nullptr; ++option)
            if (option->key == key)
                return option;
        return nullptr;
    }

    template <typename Value>
    Value readValue (const void* data)
    {
        Value value;
        std::memcpy (&value, data, sizeof (value));
        return value;
    }

    // A number option as JUCE reads one (a Bool, Int, Long, Float or Double of its own size),
    // kept in 64 bits where JUCE narrows to int: 2^32 + 512 is a long block, not 512.
    // Fractions are cut off as JUCE cuts them; NaN is no number.
    std::optional<long long> readWholeNumber (const LV2_URID_Map& map, const LV2_Options_Option* option)
    {
        if (option == nullptr)
            return {};

        const auto is = [&] (const char* type, size_t size)
        { return option->type == map.map (map.handle, type) && option->size == size; };

        const auto fromReal = [] (double value) -> std::optional<long long>
        {
            constexpr auto limit = 9223372036854775807.0; // 2^63, the first double past long long
            if (std::isnan (value))
                return {};
            if (value >= limit)
                return std::numeric_limits<long long>::max();
            if (value <= -limit)
                return std::numeric_limits<long long>::min();
            return (long long) value;
        };

        if (is (LV2_ATOM__Bool, sizeof (int32_t)) || is (LV2_ATOM__Int, sizeof (int32_t)))
            return readValue<int32_t> (option->value);
        if (is (LV2_ATOM__Long, sizeof (int64_t)))
            return readValue<int64_t> (option->value);
        if (is (LV2_ATOM__Float, sizeof (float)))
            return fromReal (readValue<float> (option->value));
        if (is (LV2_ATOM__Double, sizeof (double)))
            return fromReal (readValue<double> (option->value));
        return {};
    }

    // The host's features with every block-length option replaced by an Int of the bound,
    // for JUCE to prepare for the bound rather than for the host's length.
    class BoundedFeatures
    {
    public:
        BoundedFeatures (const LV2_Feature* const* hostFeatures, const LV2_Options_Option* hostOptions,
                         LV2_URID maxBlockLength, LV2_URID atomInt, int32_t bound)
            : maximum (bound)
        {
            for (auto* option = hostOptions; option->value != nullptr; ++option)
                options.push_back (option->key == maxBlockLength
                                       ? LV2_Options_Option { option->context, option->subject, option->key,
                                                              sizeof (maximum), atomInt, &maximum }
                                       : *option);
            options.push_back ({});

            optionsFeature = { LV2_OPTIONS__options, options.data() };
            for (auto* const* feature = hostFeatures; *feature != nullptr; ++feature)
                features.push_back (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0 ? &optionsFeature : *feature);
            features.push_back (nullptr);
        }

        const LV2_Feature* const* get() const noexcept { return features.data(); }

    private:
        int32_t maximum;
        std::vector<LV2_Options_Option> options;
        LV2_Feature optionsFeature {};
        std::vector<const LV2_Feature*> features;
    };

    LV2_Handle instantiateUnguarded (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                                     const LV2_Feature* const* features)
    {
        // JUCE refuses a host without these as well.
        const auto* map = static_cast<const LV2_URID_Map*> (findFeature (features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*> (findFeature (features, LV2_OPTIONS__options));
        if (map == nullptr || options == nullptr)
            return nullptr;

        const auto urid = [map] (const char* uri) { return map->map (map->handle, uri); };
        const auto maxBlockLength = urid (LV2_BUF_SIZE__maxBlockLength);
        const auto announced = readWholeNumber (*map, findOption (options, maxBlockLength));
        if (! announced.has_value() || *announced <= 0)
            return nullptr;

        const auto prepared = HostLimits::preparedBlockSamples (*announced);
        std::optional<BoundedFeatures> bounded;
        if (prepared != *announced)
            bounded.emplace (features, options, maxBlockLength, urid (LV2_ATOM__Int), prepared);

        TalvoriAudioProcessor::takeLastConstructedOnThisThread(); // none made here so far
        const auto handle = juceDescriptor().instantiate (descriptor, sampleRate, bundlePath,
                                                          bounded.has_value() ? bounded->get() : features);
        auto* processor = TalvoriAudioProcessor::takeLastConstructedOnThisThread();
        if (handle == nullptr)
            return nullptr;
        if (processor == nullptr)
        {
            juceDescriptor().cleanup (handle);
            return nullptr;
        }

        try
        {
            const juce::String uri (JucePlugin_LV2URI);
            const auto stateUrid = [map] (const juce::String& key) { return map->map (map->handle, key.toRawUTF8()); };
            auto& instance = place (handle); // the last step that may throw
            instance.processor = processor;
            instance.program = stateUrid (uri + ":Program");
            instance.stateString = stateUrid (uri + ":StateString");
            instance.atomInt = urid (LV2_ATOM__Int);
            instance.atomString = urid (LV2_ATOM__String);
            return handle;
        }
        catch (...)
        {
            juceDescriptor().cleanup (handle);
            throw;
        }
    }

    // A host cannot catch what a plug-in throws: a failed allocation refuses the instance.
    LV2_Handle instantiate (const LV2_Descriptor* descriptor, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        try
        {
            return instantiateUnguarded (descriptor, sampleRate, bundlePath, features);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    void activate (LV2_Handle handle)
    {
        juceDescriptor().activate (handle);
        if (auto* instance = find (handle); instance != nullptr && instance->processor != nullptr)
            instance->processor->startAfresh();
    }

    void cleanup (LV2_Handle handle)
    {
        if (auto* instance = find (handle))
        {
            instance->processor = nullptr;
            instance->handle.store (nullptr, std::memory_order_release);
        }
        juceDescriptor().cleanup (handle);
    }

    //==============================================================================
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
        const auto* instance = find (handle);
        if (instance == nullptr || ! mayRestore (*instance, retrieve, state))
            return LV2_STATE_ERR_UNKNOWN;
        return juceState().restore (handle, retrieve, state, flags, features);
    }

    // The host's store function, remembering the first failure it answered.
    struct CheckedStore
    {
        LV2_State_Store_Function store;
        LV2_State_Handle state;
        LV2_State_Status status = LV2_STATE_SUCCESS;

        static LV2_State_Status call (LV2_State_Handle handle, uint32_t key, const void* value, size_t size,
                                      uint32_t type, uint32_t flags)
        {
            auto& checked = *static_cast<CheckedStore*> (handle);
            const auto status = checked.store (checked.state, key, value, size, type, flags);
            if (checked.status == LV2_STATE_SUCCESS)
                checked.status = status;
            return status;
        }
    };

    LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags,
                           const LV2_Feature* const* features)
    {
        CheckedStore checked { store, state };
        const auto status = juceState().save (handle, CheckedStore::call, &checked, flags, features);
        return status != LV2_STATE_SUCCESS ? status : checked.status;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { save, restore };
        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return &state;
        return juceDescriptor().extension_data (uri);
    }
}
} // namespace morvelle

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    const auto* juce = morvelle_juce_lv2_descriptor (index);
    if (juce == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor { juce->URI,          morvelle::instantiate, juce->connect_port,
                                             morvelle::activate, juce->run,             juce->deactivate,
                                             morvelle::cleanup,  morvelle::extensionData };
    return &descriptor;
}
