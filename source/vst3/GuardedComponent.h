#pragma once

#include "ForwardedInterfaces.h"
#include "Vst3Sdk.h"

#include <array>
#include <atomic>

// The component a host gets from our factory: it holds the framework's component and
// answers every interface that one answers, so that hosts never reach it but through
// here. It passes every call on, except where the framework's wrapper trusts what a host
// hands it:
//  - setState reads the host's stream itself, in chunks, and passes on only a state
//    whose framework trailer is exactly what the framework writes (ComponentState.h);
//    anything else is refused with the instance's state as it was;
//  - getState hands the host every byte, also through a stream that takes short writes;
//  - setupProcessing refuses a maximum block length of 0 or less and prepares the wrapper
//    for at most HostLimits::maximumBlockSamples (it sizes its scratch from the number);
//  - process refuses a block whose buses the wrapper would read outside the host's arrays
//    (null arrays with a count, negative or excessive counts) or a negative length, takes a
//    block longer than the wrapper was set up for in set-up-sized pieces (the wrapper copies
//    each block into scratch of the set-up size), and hides a NaN in the host's parameter
//    changes (the wrapper would set it);
//  - setBusArrangements refuses more buses than the plug-in has (the wrapper answers
//    that with a value that reads as success).
// The SDK's interfaces have no virtual destructors: these objects delete themselves
// through release(), and nothing deletes them through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace morvelle
{

namespace Vst3Guard
{
    class GuardedComponent final : public Steinberg::Vst::IComponent,
                                   public Steinberg::Vst::IAudioProcessor,
                                   public ForwardedUnitInfo,
                                   public ForwardedConnectionPoint,
                                   public Steinberg::Vst::IProcessContextRequirements
    {
    public:
        // Wraps the framework's component, taking over the reference held in
        // `framework`; returns the wrapper with one reference, or nullptr (releasing
        // `framework`) when it lacks an interface the wrapper passes calls to.
        static Steinberg::Vst::IComponent* wrap (Steinberg::FUnknown* framework);

        // As many buses and channels as a host can give this plug-in, with room to spare:
        // process refuses blocks that claim more.
        static constexpr int maximumBuses = 8, maximumChannels = 32;

        // FUnknown
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override;
        Steinberg::uint32 PLUGIN_API release() override;

        // IPluginBase
        Steinberg::tresult PLUGIN_API initialize (Steinberg::FUnknown* context) override;
        Steinberg::tresult PLUGIN_API terminate() override;

        // IComponent
        Steinberg::tresult PLUGIN_API getControllerClassId (Steinberg::TUID classId) override;
        Steinberg::tresult PLUGIN_API setIoMode (Steinberg::Vst::IoMode mode) override;
        Steinberg::int32 PLUGIN_API getBusCount (Steinberg::Vst::MediaType type,
                                                 Steinberg::Vst::BusDirection dir) override;
        Steinberg::tresult PLUGIN_API getBusInfo (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                                  Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override;
        Steinberg::tresult PLUGIN_API getRoutingInfo (Steinberg::Vst::RoutingInfo& inInfo,
                                                      Steinberg::Vst::RoutingInfo& outInfo) override;
        Steinberg::tresult PLUGIN_API activateBus (Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                                   Steinberg::int32 index, Steinberg::TBool state) override;
        Steinberg::tresult PLUGIN_API setActive (Steinberg::TBool state) override;
        Steinberg::tresult PLUGIN_API setState (Steinberg::IBStream* state) override;
        Steinberg::tresult PLUGIN_API getState (Steinberg::IBStream* state) override;

        // IAudioProcessor
        Steinberg::tresult PLUGIN_API setBusArrangements (Steinberg::Vst::SpeakerArrangement* inputs,
                                                          Steinberg::int32 numIns,
                                                          Steinberg::Vst::SpeakerArrangement* outputs,
                                                          Steinberg::int32 numOuts) override;
        Steinberg::tresult PLUGIN_API getBusArrangement (Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                                                         Steinberg::Vst::SpeakerArrangement& arrangement) override;
        Steinberg::tresult PLUGIN_API canProcessSampleSize (Steinberg::int32 symbolicSampleSize) override;
        Steinberg::uint32 PLUGIN_API getLatencySamples() override;
        Steinberg::tresult PLUGIN_API setupProcessing (Steinberg::Vst::ProcessSetup& setup) override;
        Steinberg::tresult PLUGIN_API setProcessing (Steinberg::TBool state) override;
        Steinberg::tresult PLUGIN_API process (Steinberg::Vst::ProcessData& data) override;
        Steinberg::uint32 PLUGIN_API getTailSamples() override;

        // IProcessContextRequirements
        Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;

    private:
        // The host's parameter changes as the wrapper reads them, without NaN: a point that
        // is NaN reads as the last point before it that is not, and as no point when there
        // is none. Members of the guard, so that the audio thread allocates nothing.
        class FiniteQueue final : public Steinberg::Vst::IParamValueQueue
        {
        public:
            Steinberg::Vst::IParamValueQueue* host = nullptr;

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
            Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }
            Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return host->getParameterId(); }
            Steinberg::int32 PLUGIN_API getPointCount() override { return host->getPointCount(); }
            Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                                    Steinberg::Vst::ParamValue& value) override;
            Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue,
                                                    Steinberg::int32&) override
            {
                return Steinberg::kResultFalse;
            }
        };

        class FiniteChanges final : public Steinberg::Vst::IParameterChanges
        {
        public:
            Steinberg::Vst::IParameterChanges* host = nullptr;

            Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override;
            Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
            Steinberg::uint32 PLUGIN_API release() override { return 1; }
            Steinberg::int32 PLUGIN_API getParameterCount() override { return host->getParameterCount(); }
            Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
            Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&,
                                                                           Steinberg::int32&) override
            {
                return nullptr;
            }

        private:
            // Far more queues than the plug-in has parameters; beyond them, none is read.
            std::array<FiniteQueue, 256> queues;
        };

        GuardedComponent() = default;
        ~GuardedComponent();

        Steinberg::tresult processInPieces (Steinberg::Vst::ProcessData& data);

        std::atomic<Steinberg::uint32> references { 1 };

        // One reference to the framework's component through each of its interfaces.
        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* audioProcessor = nullptr;
        Steinberg::Vst::IProcessContextRequirements* contextRequirements = nullptr;

        // The block length the wrapper last prepared for, and the size of a sample then.
        // The wrapper prepares 1024 samples of 32 bits when it is initialised.
        std::atomic<Steinberg::int32> setUpSamples { 1024 };
        std::atomic<Steinberg::int32> setUpSampleBytes { 4 };

        // The channel pointers of the pieces of a long block.
        struct PieceBuses
        {
            std::array<Steinberg::Vst::AudioBusBuffers, maximumBuses> buses {};
            std::array<std::array<void*, maximumChannels>, maximumBuses> channels {};
        };
        PieceBuses pieceInputs, pieceOutputs;
        FiniteChanges finiteChanges;
    };
}

#pragma GCC diagnostic pop

} // namespace morvelle
