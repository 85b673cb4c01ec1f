#pragma once

#include "Vst3Sdk.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvelle
{

// A VST3 host of our own, small enough to read in one sitting: it loads the built module with
// dlopen and speaks nothing but the SDK's interfaces to it. Each host-side object is the least a
// real host hands a plug-in; the streams can misbehave in the ways real hosts' streams do.
namespace Vst3Host
{
    using namespace Steinberg;
    using Bytes = std::vector<std::uint8_t>;

    // A host-side COM object: counts its references and answers for the interfaces it lists. (The
    // SDK's interfaces have no virtual destructors; this one has, and deletes itself through it.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
    template <typename First, typename... Rest>
    class HostObject : public First, public Rest...
    {
    public:
        HostObject() = default;
        HostObject (const HostObject&) = delete;
        HostObject& operator= (const HostObject&) = delete;
        virtual ~HostObject() = default;

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override
        {
            *obj = nullptr;
            if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid.toTUID()))
                *obj = static_cast<First*> (this);
            else
                findInterface<First, Rest...> (wanted, obj);

            if (*obj == nullptr)
                return kNoInterface;
            addRef();
            return kResultOk;
        }

        uint32 PLUGIN_API addRef() override { return ++references; }

        uint32 PLUGIN_API release() override
        {
            const auto left = --references;
            if (left == 0)
                delete this;
            return left;
        }

    protected:
        std::atomic<uint32> references { 1 };

    private:
        template <typename Interface, typename... Others>
        void findInterface (const TUID wanted, void** obj)
        {
            if (FUnknownPrivate::iidEqual (wanted, Interface::iid.toTUID()))
                *obj = static_cast<Interface*> (this);
            else if constexpr (sizeof...(Others) > 0)
                findInterface<Others...> (wanted, obj);
        }
    };
#pragma GCC diagnostic pop

    // ---- The module

    // The built bundle's module: dlopen, ModuleEntry, GetPluginFactory; ModuleExit and dlclose when done.
    class Module
    {
    public:
        explicit Module (const char* path);
        ~Module();
        Module (const Module&) = delete;
        Module& operator= (const Module&) = delete;

        bool isLoaded() const { return factory_ != nullptr; }
        const std::string& error() const { return error_; }
        IPluginFactory& factory() const { return *factory_; }

        // The class IDs the factory lists for the audio component and for its edit controller.
        const TUID& componentClass() const { return componentClass_; }
        const TUID& controllerClass() const { return controllerClass_; }

        // The module this process loaded at first use, until releaseShared().
        static Module& shared();
        static void releaseShared();

    private:
        void* handle = nullptr;
        bool entered = false;
        IPluginFactory* factory_ = nullptr;
        TUID componentClass_ {}, controllerClass_ {};
        std::string error_;
    };

    // The one host application every instance is handed: makes the messages its plug-ins ask for.
    FUnknown* hostContext();

    // ---- An instance: its component, its processor and its edit controller

    // How the host ties a component to its controller: not at all, directly, or through proxies of
    // its own that pass messages on (as hosts that keep the two apart do).
    enum class Link
    {
        none,
        direct,
        throughProxies
    };

    struct Parts
    {
        IPtr<Vst::IComponent> component;
        IPtr<Vst::IAudioProcessor> processor;
        IPtr<Vst::IEditController> controller;

        // Created through the factory of the shared module, neither part initialised yet.
        static Parts create();

        tresult connect (Link link);
        tresult disconnect();

        // What a host does before it plays: the arrangement, both buses on, the processing set up,
        // active and processing. True when every call of it answered kResultOk.
        bool start (double sampleRate = 48000.0, int maxBlockSize = 512,
                    Vst::SpeakerArrangement arrangement = Vst::SpeakerArr::kStereo);
        void stop();

        // The ID the controller lists for the parameter of this title ("Drive", "Bypass").
        Vst::ParamID parameter (std::string_view title);

    private:
        std::vector<IPtr<Vst::IConnectionPoint>> points; // pairs: the first end connected to the second
    };

    // Created, initialised and linked as a host does it; unlinked, terminated and released after.
    class Instance : public Parts
    {
    public:
        explicit Instance (Link link = Link::direct);
        ~Instance();
        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;
    };

    // ---- Audio

    using Channels = std::vector<std::vector<float>>;

    // A deterministic signal of tones and a little noise, well inside full scale.
    Channels testSignal (int numChannels, int numFrames, unsigned seed = 1);

    // One call of process() over frames [first, first + numFrames) of `input` and `output`, as
    // planar float buses; a test may bend any field of it before running it.
    struct ProcessCall
    {
        ProcessCall (Channels& input, Channels& output, int first, int numFrames);
        ProcessCall (const ProcessCall&) = delete;
        ProcessCall& operator= (const ProcessCall&) = delete;

        tresult run (Vst::IAudioProcessor& processor) { return processor.process (data); }

        std::vector<float*> inputPointers, outputPointers;
        Vst::AudioBusBuffers inputBus {}, outputBus {};
        Vst::ProcessData data {};
    };

    // `input` processed in calls of `blockSize` frames (the last one shorter); `changes` go with the
    // first call. Empty when a call does not return kResultOk.
    Channels render (Vst::IAudioProcessor& processor, const Channels& input, int blockSize,
                     Vst::IParameterChanges* changes = nullptr);

    bool allFinite (const Channels& channels);
    double rms (const Channels& channels);

    // ---- Parameter changes, as a host hands them to process()

    class ParameterChanges : public HostObject<Vst::IParameterChanges>
    {
    public:
        void add (Vst::ParamID id, int32 sampleOffset, double value);

        int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    private:
        std::vector<IPtr<Vst::IParamValueQueue>> queues;
    };

    // ---- State streams

    // How a host's stream behaves: how much one read or write moves at most, whether it answers for
    // ISizeableStream, and the size it claims there (its true size unless told otherwise).
    struct StreamBehaviour
    {
        int32 bytesPerRead = std::numeric_limits<int32>::max();
        int32 bytesPerWrite = std::numeric_limits<int32>::max();
        bool sizeable = true;
        std::optional<int64> claimedSize;
    };

    class MemoryStream : public HostObject<IBStream, ISizeableStream>
    {
    public:
        explicit MemoryStream (Bytes initial = {}, StreamBehaviour behaviour = {});

        const Bytes& bytes() const { return data; }

        tresult PLUGIN_API queryInterface (const TUID wanted, void** obj) override;
        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
        tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
        tresult PLUGIN_API tell (int64* pos) override;
        tresult PLUGIN_API getStreamSize (int64& size) override;
        tresult PLUGIN_API setStreamSize (int64 size) override;

    private:
        Bytes data;
        std::size_t position = 0;
        StreamBehaviour behaviour;
    };

    // The component's state as getState writes it into a stream of that behaviour.
    Bytes saveState (Vst::IComponent& component, StreamBehaviour behaviour = {}, tresult* result = nullptr);

    // setState from a stream of that behaviour holding `state`.
    tresult loadState (Vst::IComponent& component, const Bytes& state, StreamBehaviour behaviour = {});

    // The plain value our own block at the start of `state` keeps for the parameter of this ID
    // ("drive"), or nothing when it keeps none.
    std::optional<double> savedValue (const Bytes& state, std::string_view id);
} // namespace Vst3Host

} // namespace morvelle
