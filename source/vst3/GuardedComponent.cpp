/*
 * Wraps the framework's VST3 component and passes each call on, checking what a host hands in
 * first. wrap takes one reference through each of five interfaces and gives up the caller's own. A
 * state goes from the host's stream through readWhole and ComponentState into a memory stream the
 * wrapper reads, and back out through a memory stream and writeWhole. setupProcessing records the
 * block length and sample size that process later compares against: blocks up to that length go
 * through whole, longer ones through processInPieces, and in both cases the host's parameter
 * changes are swapped for finiteChanges only for the duration of the call.
 */
#include "GuardedComponent.h"

#include "ComponentState.h"
#include "hosts/HostLimits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace morvelle
{

using namespace Steinberg;

namespace Vst3Guard
{
    namespace
    {
        // A state is read a chunk at a time, up to the most the framework itself takes
        // from a host that reports the size: far above any state this plug-in writes.
        constexpr int32 chunkBytes = 64 * 1024;
        // A stream that reaches this many bytes is refused, even if its next read would have found
        // the end.
        constexpr size_t maximumStateBytes = 100 * 1024 * 1024;

        // Returns true with every byte read, stopping at the first read that fails or returns
        // nothing, so a read that fails partway leaves what came before it. Returns false only
        // when the stream cannot seek to its start or grows to the limit.
        bool readWhole (IBStream& stream, std::vector<char>& bytes)
        {
            if (stream.seek (0, IBStream::kIBSeekSet, nullptr) != kResultTrue)
                return false;

            for (;;)
            {
                const auto had = bytes.size();
                if (had >= maximumStateBytes)
                    return false;
                // Room for a whole chunk is made before the read; an allocation failure here
                // throws and setState turns it into kOutOfMemory.
                bytes.resize (had + (size_t) chunkBytes);
                int32 read = 0;
                const auto status = stream.read (bytes.data() + had, chunkBytes, &read);
                // The host's count is clamped so that only bytes the read could have written are
                // kept: a reported 70000 keeps 65536 and a negative count keeps none.
                bytes.resize (had + (size_t) std::clamp (read, 0, chunkBytes));
                // A short read that is still positive does not end the loop; only a read of
                // nothing or a failing status does.
                if (status != kResultOk || read <= 0)
                    return true;
            }
        }

        // Writes in chunks of at most 64 KiB and resumes after whatever the host accepted, so
        // 100000 bytes taken as 65536 and then 34464 succeed. A failing status or a write of
        // nothing gives false.
        bool writeWhole (IBStream& stream, const char* data, int64 size)
        {
            while (size > 0)
            {
                int32 written = 0;
                // IBStream::write takes a non-const pointer, hence the cast.
                const auto status = stream.write (const_cast<char*> (data), (int32) std::min<int64> (size, chunkBytes),
                                                  &written);
                if (status != kResultOk || written <= 0)
                    return false;
                data += written;
                size -= written;
            }
            return true;
        }

        // Points `piece` at frames [offset, offset + samples) of the host's buses.
        template <typename PieceBuses>
        Vst::AudioBusBuffers* piecesOf (PieceBuses& piece, const Vst::AudioBusBuffers* buses, int32 numBuses,
                                        int32 offset, int32 sampleBytes)
        {
            // With no host array the piece has none either.
            if (buses == nullptr)
                return nullptr;
            for (int32 b = 0; b < numBuses; ++b)
            {
                // The bus is copied whole (channel count, silence flags) and then only its channel
                // array is repointed into the piece's storage; fits has already kept b and c
                // inside that storage.
                auto& bus = piece.buses[(size_t) b];
                bus = buses[b];
                if (buses[b].channelBuffers32 == nullptr)
                    continue;
                for (int32 c = 0; c < buses[b].numChannels; ++c)
                {
                    auto* channel = reinterpret_cast<char*> (buses[b].channelBuffers32[c]);
                    // The offset is counted in bytes, so the same code serves 32- and 64-bit
                    // samples: frame 1024 of 8-byte samples lies 8192 bytes into the channel.
                    piece.channels[(size_t) b][(size_t) c] =
                        channel == nullptr ? nullptr : channel + (size_t) offset * (size_t) sampleBytes;
                }
                bus.channelBuffers32 = reinterpret_cast<Vst::Sample32**> (piece.channels[(size_t) b].data());
            }
            return piece.buses.data();
        }

        // Whether the wrapper can map these buses without reading outside the host's arrays:
        // a count with no array, or a count below zero or far above any this plug-in has,
        // would have it read (and write) memory the host never gave. A bus may still have
        // no channel array or null channels: the wrapper takes that as silence.
        bool fits (const Vst::AudioBusBuffers* buses, int32 numBuses)
        {
            if (numBuses < 0 || numBuses > GuardedComponent::maximumBuses || (numBuses > 0 && buses == nullptr))
                return false;
            return std::all_of (buses, buses + numBuses, [] (const auto& bus)
                                { return bus.numChannels >= 0 && bus.numChannels <= GuardedComponent::maximumChannels; });
        }
    }

    // Each query takes a reference of its own, so the caller's reference can be released before
    // the results are checked.
    Vst::IComponent* GuardedComponent::wrap (FUnknown* framework)
    {
        auto* guarded = new GuardedComponent();
        guarded->component = query<Vst::IComponent> (framework);
        guarded->audioProcessor = query<Vst::IAudioProcessor> (framework);
        guarded->unitInfo = query<Vst::IUnitInfo> (framework);
        guarded->connectionPoint = query<Vst::IConnectionPoint> (framework);
        guarded->contextRequirements = query<Vst::IProcessContextRequirements> (framework);
        framework->release();

        if (guarded->component == nullptr || guarded->audioProcessor == nullptr || guarded->unitInfo == nullptr
            || guarded->connectionPoint == nullptr || guarded->contextRequirements == nullptr)
        {
            // Releasing the last reference runs the destructor, which releases whichever
            // interfaces were obtained.
            guarded->release();
            return nullptr;
        }
        return guarded;
    }

    GuardedComponent::~GuardedComponent()
    {
        // releaseIfHeld skips the null pointers a failed wrap leaves.
        releaseIfHeld (contextRequirements);
        releaseIfHeld (connectionPoint);
        releaseIfHeld (unitInfo);
        releaseIfHeld (audioProcessor);
        releaseIfHeld (component);
    }

    tresult PLUGIN_API GuardedComponent::queryInterface (const TUID wanted, void** obj)
    {
        if (obj == nullptr)
            return kInvalidArgument;
        *obj = nullptr;

        if (answerQuery<Vst::IComponent, Vst::IAudioProcessor, Vst::IUnitInfo, Vst::IConnectionPoint,
                        Vst::IProcessContextRequirements> (this, wanted, obj))
            return kResultOk;
        // This query is answered by the framework's own object rather than the guard, so that its
        // controller reaches its processor directly.
        if (FUnknownPrivate::iidEqual (wanted, frameworkProcessorIid))
            return component->queryInterface (wanted, obj);

        return kNoInterface;
    }

    // The count starts at 1, the reference wrap returns.
    uint32 PLUGIN_API GuardedComponent::addRef() { return ++references; }

    uint32 PLUGIN_API GuardedComponent::release()
    {
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API GuardedComponent::initialize (FUnknown* context) { return component->initialize (context); }
    tresult PLUGIN_API GuardedComponent::terminate() { return component->terminate(); }

    tresult PLUGIN_API GuardedComponent::getControllerClassId (TUID classId)
    {
        return component->getControllerClassId (classId);
    }

    tresult PLUGIN_API GuardedComponent::setIoMode (Vst::IoMode mode) { return component->setIoMode (mode); }

    int32 PLUGIN_API GuardedComponent::getBusCount (Vst::MediaType type, Vst::BusDirection dir)
    {
        return component->getBusCount (type, dir);
    }

    tresult PLUGIN_API GuardedComponent::getBusInfo (Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                                     Vst::BusInfo& bus)
    {
        return component->getBusInfo (type, dir, index, bus);
    }

    tresult PLUGIN_API GuardedComponent::getRoutingInfo (Vst::RoutingInfo& inInfo, Vst::RoutingInfo& outInfo)
    {
        return component->getRoutingInfo (inInfo, outInfo);
    }

    tresult PLUGIN_API GuardedComponent::activateBus (Vst::MediaType type, Vst::BusDirection dir, int32 index,
                                                      TBool state)
    {
        return component->activateBus (type, dir, index, state);
    }

    tresult PLUGIN_API GuardedComponent::setActive (TBool state) { return component->setActive (state); }

    tresult PLUGIN_API GuardedComponent::setState (IBStream* state)
    {
        if (state == nullptr)
            return kInvalidArgument;

        try
        {
            std::vector<char> bytes;
            // An empty stream is refused as well as one the trailer check rejects.
            if (! readWhole (*state, bytes) || bytes.empty() || ! ComponentState::mayReachFramework (bytes.data(), bytes.size()))
                return kResultFalse;

            // An honest stream of exactly the bytes read: the wrapper takes its size on trust.
            auto* checked = new MemoryStream (bytes.data(), (TSize) bytes.size());
            const auto result = component->setState (checked);
            // Dropping our reference to the memory stream; the wrapper has finished with it once
            // setState returns.
            checked->release();
            return result;
        }
        catch (...) // out of memory: the host gets an answer, not an exception
        {
            return kOutOfMemory;
        }
    }

    tresult PLUGIN_API GuardedComponent::getState (IBStream* state)
    {
        if (state == nullptr)
            return kInvalidArgument;

        try
        {
            // The framework writes into memory first so the host's stream is only ever written
            // through writeWhole.
            auto* written = new MemoryStream();
            auto result = component->getState (written);
            // A failure to hand the host every byte turns a successful result into kResultFalse.
            if (result == kResultOk && ! writeWhole (*state, written->getData(), written->getSize()))
                result = kResultFalse;
            written->release();
            return result;
        }
        catch (...)
        {
            return kOutOfMemory;
        }
    }

    tresult PLUGIN_API GuardedComponent::setBusArrangements (Vst::SpeakerArrangement* inputs, int32 numIns,
                                                             Vst::SpeakerArrangement* outputs, int32 numOuts)
    {
        // The counts are compared with the plug-in's audio bus counts in each direction.
        if (numIns > component->getBusCount (Vst::kAudio, Vst::kInput)
            || numOuts > component->getBusCount (Vst::kAudio, Vst::kOutput))
            return kResultFalse;
        return audioProcessor->setBusArrangements (inputs, numIns, outputs, numOuts);
    }

    tresult PLUGIN_API GuardedComponent::getBusArrangement (Vst::BusDirection dir, int32 index,
                                                            Vst::SpeakerArrangement& arrangement)
    {
        return audioProcessor->getBusArrangement (dir, index, arrangement);
    }

    tresult PLUGIN_API GuardedComponent::canProcessSampleSize (int32 symbolicSampleSize)
    {
        return audioProcessor->canProcessSampleSize (symbolicSampleSize);
    }

    uint32 PLUGIN_API GuardedComponent::getLatencySamples() { return audioProcessor->getLatencySamples(); }

    tresult PLUGIN_API GuardedComponent::setupProcessing (Vst::ProcessSetup& setup)
    {
        if (setup.maxSamplesPerBlock <= 0)
            return kInvalidArgument;

        // A copy is changed so that the host's setup is left as it sent it.
        auto prepared = setup;
        prepared.maxSamplesPerBlock = HostLimits::preparedBlockSamples (setup.maxSamplesPerBlock);

        try
        {
            const auto result = audioProcessor->setupProcessing (prepared);
            if (result == kResultOk)
            {
                // Recorded only when the wrapper accepted the setup, so process always compares
                // against what the wrapper actually prepared for.
                setUpSamples = prepared.maxSamplesPerBlock;
                // Any sample size other than kSample64 is taken as 32 bits.
                setUpSampleBytes = prepared.symbolicSampleSize == Vst::kSample64 ? 8 : 4;
            }
            return result;
        }
        catch (...) // out of memory: the host gets an answer, not an exception
        {
            return kOutOfMemory;
        }
    }

    tresult PLUGIN_API GuardedComponent::setProcessing (TBool state) { return audioProcessor->setProcessing (state); }

    tresult PLUGIN_API GuardedComponent::process (Vst::ProcessData& data)
    {
        if (data.numSamples < 0 || ! fits (data.inputs, data.numInputs) || ! fits (data.outputs, data.numOutputs))
            return kInvalidArgument;

        auto* hostChanges = data.inputParameterChanges;
        if (hostChanges != nullptr)
        {
            // The host's changes are read through finiteChanges for this call only; the host's
            // pointer is put back afterwards so the ProcessData it owns is left as it was.
            finiteChanges.host = hostChanges;
            data.inputParameterChanges = &finiteChanges;
        }

        // With a setup of 1024 samples, a block of 1024 goes through whole and one of 3000 goes in
        // pieces.
        const auto result = data.numSamples <= setUpSamples.load (std::memory_order_relaxed)
                                ? audioProcessor->process (data)
                                : processInPieces (data);
        data.inputParameterChanges = hostChanges;
        return result;
    }

    // A block longer than the host set up. Hosts that send one do so rarely (some offline
    // renders), and refusing it would drop out the sound, so it is processed in pieces of
    // the set-up length. The framework applies a block's parameter changes at its start
    // and reports changed parameters at its end: the first piece gets the host's changes
    // and events, the last the lists for what goes back.
    tresult GuardedComponent::processInPieces (Vst::ProcessData& data)
    {
        const auto pieceSamples = setUpSamples.load (std::memory_order_relaxed);
        const auto sampleBytes = setUpSampleBytes.load (std::memory_order_relaxed);

        // A length of zero or less would never advance the offset below.
        if (pieceSamples <= 0)
            return kInvalidArgument;

        auto piece = data;
        std::array<uint64, maximumBuses> silent;
        // All bits are set so that ANDing each piece's flags keeps only channels silent in every
        // piece.
        silent.fill (~uint64 {});
        tresult result = kResultOk;

        // For 3000 samples in pieces of 1024 the pieces start at 0, 1024 and 2048 with lengths
        // 1024, 1024 and 952; the loop stops at the first piece the wrapper does not answer with
        // kResultOk.
        for (int32 offset = 0; offset < data.numSamples && result == kResultOk; offset += pieceSamples)
        {
            const auto first = offset == 0;
            // At offset 2048, 3000 - 2048 = 952 is within one piece, so that piece is the last.
            const auto last = data.numSamples - offset <= pieceSamples;

            piece.numSamples = std::min (pieceSamples, data.numSamples - offset);
            piece.inputs = piecesOf (pieceInputs, data.inputs, data.numInputs, offset, sampleBytes);
            piece.outputs = piecesOf (pieceOutputs, data.outputs, data.numOutputs, offset, sampleBytes);
            piece.inputParameterChanges = first ? data.inputParameterChanges : nullptr;
            piece.inputEvents = first ? data.inputEvents : nullptr;
            piece.outputParameterChanges = last ? data.outputParameterChanges : nullptr;
            piece.outputEvents = last ? data.outputEvents : nullptr;

            result = audioProcessor->process (piece);

            for (int32 b = 0; piece.outputs != nullptr && b < data.numOutputs; ++b)
                silent[(size_t) b] &= piece.outputs[b].silenceFlags;
        }

        // An output channel is silent when it was silent in every piece.
        for (int32 b = 0; data.outputs != nullptr && b < data.numOutputs; ++b)
            data.outputs[b].silenceFlags = silent[(size_t) b];
        return result;
    }

    // Returns itself without adding a reference: the queues live inside the guard and their addRef
    // and release do nothing.
    tresult PLUGIN_API GuardedComponent::FiniteQueue::queryInterface (const TUID wanted, void** obj)
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Vst::IParamValueQueue::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // For points 0.2, NaN, NaN, index 2 steps back to point 0 and returns 0.2 with point 0's
    // sample offset; index 0 being NaN gives kResultFalse. A failing status from the host is
    // returned as it is.
    tresult PLUGIN_API GuardedComponent::FiniteQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
    {
        for (; index >= 0; --index)
        {
            const auto result = host->getPoint (index, sampleOffset, value);
            if (result != kResultOk || ! std::isnan (value))
                return result;
        }
        return kResultFalse;
    }

    tresult PLUGIN_API GuardedComponent::FiniteChanges::queryInterface (const TUID wanted, void** obj)
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown::iid) || FUnknownPrivate::iidEqual (wanted, Vst::IParameterChanges::iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    Vst::IParamValueQueue* PLUGIN_API GuardedComponent::FiniteChanges::getParameterData (int32 index)
    {
        // The host is asked before the index is checked; indices beyond the 256 queues, like
        // indices the host has no queue for, give nullptr.
        auto* queue = host->getParameterData (index);
        if (queue == nullptr || index < 0 || index >= (int32) queues.size())
            return nullptr;
        // The same queue is repointed at the host's queue each time it is fetched, so nothing is
        // allocated on the audio thread.
        queues[(size_t) index].host = queue;
        return &queues[(size_t) index];
    }

    uint32 PLUGIN_API GuardedComponent::getTailSamples() { return audioProcessor->getTailSamples(); }

    uint32 PLUGIN_API GuardedComponent::getProcessContextRequirements()
    {
        return contextRequirements->getProcessContextRequirements();
    }
}

} // namespace morvelle
