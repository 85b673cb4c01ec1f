// The plug-in's LV2 entry point. Hosts get JUCE's descriptor (compiled under another
// name, source/CMakeLists.txt) with some of its entries mended (checked: JUCE 7.0.5, and
// the first two also 8.0.12):
//  - activate() is empty there, while LV2 asks it to reset everything that depends on
//    the instance's history: ours also starts the processor afresh;
//  - its state restore decodes the saved string with a decoder that allocates whatever
//    size the text names: ours checks the string first and refuses a damaged one, so that
//    a damaged preset or session leaves the instance as it was instead of ending the host;
//  - its save answers success whatever the host's store answered: ours passes a failure on;
//  - its instantiate prepares for whatever block length the host announces (-1 crashes it,
//    INT32_MAX throws bad_alloc out of it): ours refuses a length of 0 or less, prepares
//    for at most HostLimits::maximumBlockSamples, and lets nothing be thrown to the host;
//  - its run crashes on an unconnected audio or atom port, hands the parameters NaN or inf
//    when a patch:Set carries them, and reallocates its audio buffer whenever a block is
//    longer than the one before (its AudioBuffer keeps content when it grows): ours outputs
//    silence while a port is unconnected, leaves such values out of what JUCE reads, and
//    lets JUCE's run handle the events, notifications and latency of a block in a run of
//    no frames, processing the audio itself in pieces of at most the prepared length.
// Every other entry, and every other extension, is JUCE's.
#include "FrameworkBase64.h"
#include "PluginProcessor.h"
#include "hosts/HostLimits.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

// A C header whose macros GCC's C++ warnings dislike; its functions serve, its loops are ours.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#if ! ((JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5) \
       || (JUCE_MAJOR_VERSION == 8 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER <= 12))
    #error "Check that this JUCE's LV2 client still exports lv2_descriptor, leaves activate() empty, restores its state string unchecked, numbers its ports as PortIndices does and processes audio in its run as processAudio does"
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

    // JUCE's port numbers (PortIndices in its client): the audio inputs, the audio outputs,
    // then these, in this order.
    enum class PortAfterAudio : uint32_t
    {
        atomInput,
        atomOutput,
        latency,
        freeWheeling,
        enabled,
        count
    };

    // What our run and connect_port need of an instance, made in instantiate so that run
    // allocates nothing.
    struct RunState
    {
        uint32_t preparedBlock = 0;
        uint32_t audioInputs = 0, audioOutputs = 0;

        std::vector<void*> hostPorts; // what the host connected, by JUCE's port number
        bool requiredPortsConnected = false;

        // The audio of a piece, as JUCE's run would hand it to the processor, and the MIDI
        // that goes with it: none, as this processor takes none (JUCE's run hands it the
        // host's with its block of no samples).
        juce::AudioBuffer<float> audio;
        juce::MidiBuffer midi;

        // A copy of the host's input sequence without its unusable values.
        std::vector<uint64_t> usableInput; // 64-bit aligned, as atoms must be

        LV2_URID atomSequence = 0, atomObject = 0, atomFloat = 0, atomDouble = 0;
        LV2_URID patchSet = 0, patchValue = 0;

        uint32_t atomInputPort() const noexcept { return audioInputs + audioOutputs; }
        uint32_t atomOutputPort() const noexcept { return atomInputPort() + 1; }
        uint32_t enabledPort() const noexcept { return atomInputPort() + (uint32_t) PortAfterAudio::enabled; }
    };

    // What our entries need of a live instance. Hosts hold JUCE's own handle (JUCE's editor
    // reaches the instance through it), so these are found by that handle: in a list that
    // grows as more instances live at once and whose places are reused, never freed, so
    // that activate, connect_port and run can search it without a lock (they run on the
    // host's audio thread).
    struct Instance
    {
        std::atomic<LV2_Handle> handle { nullptr };
        std::atomic<Instance*> next { nullptr };

        TalvoriAudioProcessor* processor = nullptr;
        // The keys and types JUCE's restore reads, mapped once by the host's map.
        LV2_URID program = 0, stateString = 0, atomInt = 0, atomString = 0;
        std::unique_ptr<RunState> run;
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

    // Bytes for a copy of the host's input sequence: the host's own sequence size when it
    // says one, within these bounds.
    size_t sequenceScratchBytes (const LV2_URID_Map& map, const LV2_Options_Option* options)
    {
        constexpr long long least = 64 * 1024, most = 1024 * 1024;
        const auto hostSize = readWholeNumber (map, findOption (options, map.map (map.handle, LV2_BUF_SIZE__sequenceSize)));
        return (size_t) std::clamp (hostSize.value_or (least), least, most);
    }

    std::unique_ptr<RunState> makeRunState (const LV2_URID_Map& map, const TalvoriAudioProcessor& processor,
                                            int preparedBlock, size_t scratchBytes)
    {
        const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };

        auto state = std::make_unique<RunState>();
        state->preparedBlock = (uint32_t) preparedBlock;
        state->audioInputs = (uint32_t) processor.getTotalNumInputChannels();
        state->audioOutputs = (uint32_t) processor.getTotalNumOutputChannels();
        state->hostPorts.assign (state->atomInputPort() + (uint32_t) PortAfterAudio::count, nullptr);

        state->audio.setSize ((int) std::max (state->audioInputs, state->audioOutputs), preparedBlock);
        state->audio.clear();
        state->usableInput.assign (scratchBytes / sizeof (uint64_t), 0);

        state->atomSequence = urid (LV2_ATOM__Sequence);
        state->atomObject = urid (LV2_ATOM__Object);
        state->atomFloat = urid (LV2_ATOM__Float);
        state->atomDouble = urid (LV2_ATOM__Double);
        state->patchSet = urid (LV2_PATCH__Set);
        state->patchValue = urid (LV2_PATCH__value);
        return state;
    }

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
            auto run = makeRunState (*map, *processor, prepared, sequenceScratchBytes (*map, options));

            auto& instance = place (handle); // the last step that may throw
            instance.processor = processor;
            instance.program = stateUrid (uri + ":Program");
            instance.stateString = stateUrid (uri + ":StateString");
            instance.atomInt = urid (LV2_ATOM__Int);
            instance.atomString = urid (LV2_ATOM__String);
            instance.run = std::move (run);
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

    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        if (auto* instance = find (handle); instance != nullptr && instance->run != nullptr)
        {
            auto& run = *instance->run;
            if (port < run.hostPorts.size())
            {
                run.hostPorts[port] = data;
                // LV2 lets a plug-in assume these are connected, and JUCE does.
                const auto required = run.hostPorts.begin() + run.atomOutputPort() + 1;
                run.requiredPortsConnected = std::find (run.hostPorts.begin(), required, nullptr) == required;
            }
        }
        juceDescriptor().connect_port (handle, port, data);
    }

    //==============================================================================
    // Calls `visit` on each event of `sequence`, as JUCE reads them, until it answers false.
    template <typename Visit>
    void forEachEvent (const LV2_Atom_Sequence& sequence, Visit&& visit) noexcept
    {
        for (auto* event = lv2_atom_sequence_begin (&sequence.body);
             ! lv2_atom_sequence_is_end (&sequence.body, sequence.atom.size, event);
             event = lv2_atom_sequence_next (event))
            if (! visit (*event))
                return;
    }

    // Whether a patch:Set would hand the parameters a value that is not a finite float.
    // JUCE reads the first patch:value of an object as a float, whatever the subject.
    bool carriesUnusableValue (const RunState& run, const LV2_Atom_Event& event)
    {
        if (event.body.type != run.atomObject)
            return false;

        const auto& object = reinterpret_cast<const LV2_Atom_Object&> (event.body);
        if (object.body.otype != run.patchSet)
            return false;

        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (&object, run.patchValue, &value, 0);
        if (value == nullptr)
            return false;

        if (value->type == run.atomFloat && value->size == sizeof (float))
            return ! std::isfinite (readValue<float> (value + 1));
        if (value->type == run.atomDouble && value->size == sizeof (double))
            return ! (std::abs (readValue<double> (value + 1)) <= (double) std::numeric_limits<float>::max());
        return false; // a Bool, Int or Long is always a finite float
    }

    // Appends `event` to `sequence` if it fits within `capacity` bytes from its start.
    bool append (LV2_Atom_Sequence& sequence, size_t capacity, const LV2_Atom_Event& event) noexcept
    {
        const auto used = sizeof (LV2_Atom) + sequence.atom.size;
        const auto bytes = sizeof (LV2_Atom_Event) + event.body.size;
        const auto padded = (bytes + 7) & ~(size_t) 7;
        if (used > capacity || padded > capacity - used)
            return false;

        auto* end = reinterpret_cast<char*> (&sequence) + used;
        std::memcpy (end, &event, bytes);
        std::memset (end + bytes, 0, padded - bytes);
        sequence.atom.size += (uint32_t) padded;
        return true;
    }

    // The host's input sequence, or, when it carries an unusable value, a copy without
    // those events (events that do not fit the copy are dropped).
    const LV2_Atom_Sequence* usableInput (RunState& run, const LV2_Atom_Sequence* input) noexcept
    {
        if (input->atom.type != run.atomSequence)
            return input; // JUCE reads no events from it

        bool unusable = false;
        forEachEvent (*input, [&] (const LV2_Atom_Event& event)
                      {
                          unusable = carriesUnusableValue (run, event);
                          return ! unusable;
                      });
        if (! unusable)
            return input;

        auto& copy = *reinterpret_cast<LV2_Atom_Sequence*> (run.usableInput.data());
        const auto capacity = run.usableInput.size() * sizeof (uint64_t);
        copy.atom = { sizeof (LV2_Atom_Sequence_Body), run.atomSequence };
        copy.body = input->body;
        forEachEvent (*input, [&] (const LV2_Atom_Event& event)
                      { return carriesUnusableValue (run, event) || append (copy, capacity, event); });
        return &copy;
    }

    // What JUCE's run does with the audio, in pieces of at most the prepared length and
    // in our buffer, which never grows.
    void processAudio (juce::AudioProcessor& processor, RunState& run, uint32_t frames) noexcept
    {
        const auto input = [&run] (uint32_t channel) { return static_cast<const float*> (run.hostPorts[channel]); };
        const auto output = [&run] (uint32_t channel) { return static_cast<float*> (run.hostPorts[run.audioInputs + channel]); };

        const juce::ScopedLock lock (processor.getCallbackLock());

        if (processor.isSuspended())
        {
            for (uint32_t channel = 0; channel < run.audioOutputs; ++channel)
                std::fill (output (channel), output (channel) + frames, 0.0f);
            return;
        }

        // With a bypass parameter, JUCE's run has set it from the enabled port and the
        // processor bypasses itself; without one, a disabled instance is bypassed here.
        const auto* enabled = static_cast<const float*> (run.hostPorts[run.enabledPort()]);
        const auto process = processor.getBypassParameter() != nullptr || enabled == nullptr || *enabled > 0.5f;

        for (uint32_t start = 0; start < frames; start += run.preparedBlock)
        {
            const auto length = std::min (run.preparedBlock, frames - start);
            juce::AudioBuffer<float> piece (run.audio.getArrayOfWritePointers(), run.audio.getNumChannels(), (int) length);
            for (uint32_t channel = 0; channel < run.audioInputs; ++channel)
                piece.copyFrom ((int) channel, 0, input (channel) + start, (int) length);

            if (process)
                processor.processBlock (piece, run.midi);
            else
                processor.processBlockBypassed (piece, run.midi);
            run.midi.clear();

            for (uint32_t channel = 0; channel < run.audioOutputs; ++channel)
                std::copy (piece.getReadPointer ((int) channel), piece.getReadPointer ((int) channel) + length,
                           output (channel) + start);
        }
    }

    // Empties the notify port, of `capacity` bytes by JUCE's reading of its atom's size.
    void startSequence (const RunState& run, LV2_Atom_Sequence& sequence, size_t capacity) noexcept
    {
        if (capacity < sizeof (LV2_Atom_Sequence))
            return;
        sequence.atom = { sizeof (LV2_Atom_Sequence_Body), run.atomSequence };
        sequence.body = { 0, 0 };
    }

    // While a port JUCE needs is unconnected: the connected outputs silent, no notifications.
    void runUnconnected (const RunState& run, uint32_t frames) noexcept
    {
        for (uint32_t port = run.audioInputs; port < run.audioInputs + run.audioOutputs; ++port)
            if (auto* output = static_cast<float*> (run.hostPorts[port]))
                std::fill (output, output + frames, 0.0f);
        if (auto* notify = static_cast<LV2_Atom_Sequence*> (run.hostPorts[run.atomOutputPort()]))
            startSequence (run, *notify, notify->atom.size);
    }

    void runBlock (LV2_Handle handle, uint32_t frames)
    {
        auto* instance = find (handle);
        if (instance == nullptr || instance->run == nullptr)
            return; // not an instance of ours

        auto& run = *instance->run;
        if (! run.requiredPortsConnected)
        {
            runUnconnected (run, frames);
            return;
        }

        // JUCE's run of no frames reads the events, notifies the host and reports the
        // latency, as for any block; the processor gets a block of no samples.
        const auto connect = juceDescriptor().connect_port;
        auto* hostInput = static_cast<LV2_Atom_Sequence*> (run.hostPorts[run.atomInputPort()]);
        const auto* input = usableInput (run, hostInput);
        if (input != hostInput)
            connect (handle, run.atomInputPort(), const_cast<LV2_Atom_Sequence*> (input));
        juceDescriptor().run (handle, 0);
        if (input != hostInput)
            connect (handle, run.atomInputPort(), hostInput);

        processAudio (*instance->processor, run, frames);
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
            instance->run.reset();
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

    static const LV2_Descriptor descriptor { juce->URI,           morvelle::instantiate, morvelle::connectPort,
                                             morvelle::activate,  morvelle::runBlock,    juce->deactivate,
                                             morvelle::cleanup,   morvelle::extensionData };
    return &descriptor;
}
