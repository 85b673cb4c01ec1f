/*
 * Hosts one VST3 module for the tests. Module loads the shared library, enters it, and notes its
 * audio-effect and controller classes. Parts creates a component and controller from the shared
 * module and can wire their connection points directly or through proxies. Instance initialises
 * both, connects them and hands the controller the component's state, then undoes this in reverse.
 * Audio helpers build reproducible test signals and render them block by block through
 * ProcessCall, with ParameterChanges carrying points into the first block. MemoryStream, shaped by
 * StreamBehaviour, can read or write in short chunks, hide ISizeableStream, or report a size other
 * than its data's.
 */
#include "Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <stdexcept>
#include <tuple>
#include <variant>

namespace morvelle
{

namespace Vst3Host
{
    namespace
    {
        // ---- What a plug-in may ask its host for

        class AttributeList : public HostObject<Vst::IAttributeList>
        {
        public:
            // Values are stored with their type, and a get succeeds only for the type that was
            // set: an int read with getFloat gives kResultFalse.
            tresult PLUGIN_API setInt (AttrID id, int64 value) override { return set (id, value); }
            tresult PLUGIN_API getInt (AttrID id, int64& value) override { return get (id, value); }
            tresult PLUGIN_API setFloat (AttrID id, double value) override { return set (id, value); }
            tresult PLUGIN_API getFloat (AttrID id, double& value) override { return get (id, value); }

            tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override
            {
                return string == nullptr ? kInvalidArgument : set (id, std::u16string (string));
            }

            tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override
            {
                std::u16string value;
                // A buffer too small for even one character has no room for the terminator, so it
                // is refused.
                if (string == nullptr || sizeInBytes < sizeof (Vst::TChar) || get (id, value) != kResultOk)
                    return kResultFalse;
                // One slot is kept for the terminator, and longer strings are truncated. With
                // two-byte TChar and sizeInBytes 10 there are 5 slots, so at most 4 characters are
                // copied.
                const auto count = std::min<std::size_t> (value.size(), sizeInBytes / sizeof (Vst::TChar) - 1);
                std::copy_n (value.begin(), count, string);
                string[count] = 0;
                return kResultOk;
            }

            tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override
            {
                const auto* bytes = static_cast<const std::uint8_t*> (data);
                // The bytes are copied, so the caller's buffer may go away after the call; a size
                // of zero stores an empty value.
                return set (id, Bytes (bytes, bytes + sizeInBytes));
            }

            tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override
            {
                const auto found = id == nullptr ? values.end() : values.find (id);
                if (found == values.end() || ! std::holds_alternative<Bytes> (found->second))
                    return kResultFalse;
                const auto& bytes = std::get<Bytes> (found->second);
                // The pointer handed out points into the stored vector and lasts only until that
                // id is set again or the list is destroyed.
                data = bytes.data();
                sizeInBytes = (uint32) bytes.size();
                return kResultOk;
            }

        private:
            using Value = std::variant<int64, double, std::u16string, Bytes>;

            tresult set (AttrID id, Value value)
            {
                if (id == nullptr)
                    return kInvalidArgument;
                // Setting an id again replaces its value, even with a value of another type.
                values[id] = std::move (value);
                return kResultOk;
            }

            template <typename T>
            tresult get (AttrID id, T& value)
            {
                const auto found = id == nullptr ? values.end() : values.find (id);
                if (found == values.end() || ! std::holds_alternative<T> (found->second))
                    return kResultFalse;
                value = std::get<T> (found->second);
                return kResultOk;
            }

            // Keys are copies of the id text, so lookups compare contents rather than pointers,
            // and callers' ID strings need not outlive the call.
            std::map<std::string, Value> values;
        };

        class Message : public HostObject<Vst::IMessage>
        {
        public:
            FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
            // A null id is stored as an empty one.
            void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
            Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes; }

        private:
            std::string id;
            // Each message creates and owns its own attribute list.
            IPtr<Vst::IAttributeList> attributes = owned<Vst::IAttributeList> (new AttributeList);
        };

        class HostApplication : public HostObject<Vst::IHostApplication>
        {
        public:
            tresult PLUGIN_API getName (Vst::String128 name) override
            {
                const std::string_view ours = "Morvelle VST3 conformance host";
                std::copy (ours.begin(), ours.end(), name);
                // The ASCII name is widened character by character and stays well within the 128
                // characters of String128.
                name[ours.size()] = 0;
                return kResultOk;
            }

            tresult PLUGIN_API createInstance (TUID cid, TUID wantedInterface, void** obj) override
            {
                *obj = nullptr;
                // An object is made only when the class id and the wanted interface are the same
                // interface. Any other pair, or another interface, returns kResultFalse with *obj
                // null.
                const auto is = [&] (const FUID& wanted)
                {
                    return FUnknownPrivate::iidEqual (cid, wanted.toTUID()) &&
                           FUnknownPrivate::iidEqual (wantedInterface, wanted.toTUID());
                };

                if (is (Vst::IMessage::iid))
                    *obj = static_cast<Vst::IMessage*> (new Message);
                else if (is (Vst::IAttributeList::iid))
                    *obj = static_cast<Vst::IAttributeList*> (new AttributeList);
                return *obj != nullptr ? kResultOk : kResultFalse;
            }
        };

        // Changes from the editor reach the host here; this host takes them and asks for nothing more.
        class ComponentHandler : public HostObject<Vst::IComponentHandler>
        {
        public:
            tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
            tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
            tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
            tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
        };

        // The host's stand-in for the other side of a connection: messages pass through it, and
        // neither side can reach the other's object through it.
        class ConnectionProxy : public HostObject<Vst::IConnectionPoint>
        {
        public:
            // source is the real connection point that this proxy stands in front of.
            explicit ConnectionProxy (Vst::IConnectionPoint* sourceIn)
                : source (sourceIn)
            {
            }

            tresult PLUGIN_API connect (Vst::IConnectionPoint* other) override
            {
                destination = other;
                // The source is connected to the proxy, not to `other`, so it only ever sees the
                // proxy.
                return source->connect (this);
            }

            tresult PLUGIN_API disconnect (Vst::IConnectionPoint* other) override
            {
                // Only the destination it was connected to can be disconnected; any other pointer
                // is refused.
                if (other != destination.get())
                    return kResultFalse;
                const auto result = source->disconnect (this);
                destination = nullptr;
                return result;
            }

            tresult PLUGIN_API notify (Vst::IMessage* message) override
            {
                // Messages from the source are forwarded to the destination while connected and
                // refused after disconnect.
                return destination != nullptr ? destination->notify (message) : kResultFalse;
            }

        private:
            // Both ends are held by IPtr, which keeps them alive while the proxy exists.
            IPtr<Vst::IConnectionPoint> source, destination;
        };

        // ---- The shared module, exited once every test has run

        std::unique_ptr<Module>& sharedModule()
        {
            // The module is static, so it lives across tests and goes only through releaseShared.
            static std::unique_ptr<Module> module;
            return module;
        }

        template <typename Interface>
        IPtr<Interface> interfaceOf (FUnknown* object)
        {
            // A null object gives an empty pointer without any query. Otherwise the result is null
            // when the object lacks Interface.
            if (object == nullptr)
                return {};
            return FUnknownPtr<Interface> (object);
        }
    } // namespace

    // ---- Module

    Module::Module (const char* path)
    {
        // RTLD_NOW resolves every symbol at load, so missing ones fail here with dlerror.
        // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        handle = dlopen (path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            // Each failure stops construction with error_ set. The destructor undoes only the
            // steps that succeeded, going by factory_, entered and handle.
            error_ = std::string ("dlopen: ") + dlerror();
            return;
        }

        const auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));
        if (moduleEntry == nullptr || getFactory == nullptr)
        {
            error_ = "the module exports no ModuleEntry or no GetPluginFactory";
            return;
        }

        // Before any other call into the module, as every Linux host does.
        entered = moduleEntry (handle);
        if (! entered)
        {
            error_ = "ModuleEntry returned false";
            return;
        }

        factory_ = getFactory();
        if (factory_ == nullptr)
        {
            error_ = "GetPluginFactory returned null";
            return;
        }

        // Only factories that offer IPluginFactory3 receive the host context.
        if (auto factory3 = interfaceOf<IPluginFactory3> (factory_))
            factory3->setHostContext (hostContext());

        for (int32 i = 0; i < factory_->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory_->getClassInfo (i, &info) != kResultOk)
                continue;
            // If several classes share a category, the last one listed is the one kept.
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                std::memcpy (componentClass_, info.cid, sizeof (TUID));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                std::memcpy (controllerClass_, info.cid, sizeof (TUID));
        }
    }

    Module::~Module()
    {
        // The factory is released before ModuleExit, and ModuleExit runs before dlclose, so the
        // module's code is still mapped for both.
        if (factory_ != nullptr)
            factory_->release();

        // ModuleExit is called only if ModuleEntry returned true.
        if (entered)
            if (const auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                moduleExit();

        if (handle != nullptr)
            dlclose (handle);
    }

    Module& Module::shared()
    {
        auto& module = sharedModule();
        // The module is loaded on first use from MORVELLE_VST3_MODULE; after releaseShared, the
        // next call loads it again.
        if (module == nullptr)
            module = std::make_unique<Module> (MORVELLE_VST3_MODULE);
        return *module;
    }

    void Module::releaseShared() { sharedModule().reset(); }

    FUnknown* hostContext()
    {
        // One application object serves the whole run, for every initialize and setHostContext;
        // the static IPtr keeps it alive.
        static const IPtr<Vst::IHostApplication> host = owned (new HostApplication);
        return host.get();
    }

    // ---- Parts and Instance

    Parts Parts::create()
    {
        auto& module = Module::shared();
        // Once loading has failed, every later create throws with the loader's error.
        if (! module.isLoaded())
            throw std::runtime_error ("the module did not load: " + module.error());

        const auto make = [&] (const TUID& cid, const TUID& iid)
        {
            void* object = nullptr;
            if (module.factory().createInstance (cid, iid, &object) != kResultOk || object == nullptr)
                throw std::runtime_error ("the factory made no instance of a listed class");
            return static_cast<FUnknown*> (object);
        };

        Parts parts;
        // owned takes over the reference that createInstance returned, so the object is released
        // along with Parts.
        parts.component = owned (static_cast<Vst::IComponent*> (make (module.componentClass(), Vst::IComponent::iid)));
        parts.controller =
            owned (static_cast<Vst::IEditController*> (make (module.controllerClass(), Vst::IEditController::iid)));
        // The processor is the component itself, queried for IAudioProcessor and holding a
        // reference of its own.
        parts.processor = interfaceOf<Vst::IAudioProcessor> (parts.component);
        if (parts.processor == nullptr)
            throw std::runtime_error ("the component is no IAudioProcessor");
        return parts;
    }

    tresult Parts::connect (Link link)
    {
        const auto componentPoint = interfaceOf<Vst::IConnectionPoint> (component);
        const auto controllerPoint = interfaceOf<Vst::IConnectionPoint> (controller);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return kNoInterface;

        // points holds pairs in which element 0 connects to 1 and element 2 to 3. Direct links
        // join component and controller both ways. Through proxies, each side's proxy forwards to
        // the other side. Any other link leaves points unchanged.
        if (link == Link::direct)
            points = { componentPoint, controllerPoint, controllerPoint, componentPoint };
        else if (link == Link::throughProxies)
            points = { owned<Vst::IConnectionPoint> (new ConnectionProxy (componentPoint)), controllerPoint,
                       owned<Vst::IConnectionPoint> (new ConnectionProxy (controllerPoint)), componentPoint };

        // Each pair: the first end connects to the second.
        tresult result = kResultOk;
        // Every pair is tried even after a failure, and the last failing result is the one
        // returned.
        for (std::size_t i = 0; i + 1 < points.size(); i += 2)
            if (const auto r = points[i]->connect (points[i + 1]); r != kResultOk)
                result = r;
        return result;
    }

    tresult Parts::disconnect()
    {
        tresult result = kResultOk;
        for (std::size_t i = 0; i + 1 < points.size(); i += 2)
            if (const auto r = points[i]->disconnect (points[i + 1]); r != kResultOk)
                result = r;
        // Clearing points releases the proxies, so a second disconnect finds nothing and returns
        // kResultOk.
        points.clear();
        return result;
    }

    Instance::Instance (Link link)
        : Parts (create())
    {
        // The component is initialised first; if it fails, the controller is not initialised at
        // all.
        if (component->initialize (hostContext()) != kResultOk || controller->initialize (hostContext()) != kResultOk)
            throw std::runtime_error ("an instance did not initialise");

        if (link != Link::none && connect (link) != kResultOk)
            throw std::runtime_error ("the component and its controller did not connect");

        controller->setComponentHandler (owned (new ComponentHandler));

        // A host hands the controller the component's state once both exist.
        const IPtr<IBStream> state = owned<IBStream> (new MemoryStream (saveState (*component)));
        // The controller receives the component's freshly initialised state, saved through a
        // default MemoryStream.
        controller->setComponentState (state);
    }

    Instance::~Instance()
    {
        // Teardown runs in this order: processing stops, the handler goes, the connections are
        // undone, then the controller and finally the component terminate.
        stop();
        controller->setComponentHandler (nullptr);
        disconnect();
        controller->terminate();
        component->terminate();
    }

    bool Parts::start (double sampleRate, int maxBlockSize, Vst::SpeakerArrangement arrangement)
    {
        // Input and output take the same arrangement, with one bus each.
        auto input = arrangement, output = arrangement;
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

        // The chain stops at the first failing step and returns false, leaving the earlier steps
        // in place. Buses are arranged and activated before setupProcessing, and setActive comes
        // before setProcessing.
        return processor->setBusArrangements (&input, 1, &output, 1) == kResultOk &&
               component->activateBus (Vst::kAudio, Vst::kInput, 0, true) == kResultOk &&
               component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) == kResultOk &&
               processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk &&
               processor->setProcessing (true) == kResultOk;
    }

    void Parts::stop()
    {
        // Results are ignored here, because the destructor calls stop whether or not start ever
        // succeeded.
        processor->setProcessing (false);
        component->setActive (false);
    }

    Vst::ParamID Parts::parameter (std::string_view title)
    {
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (controller->getParameterInfo (i, info) != kResultOk)
                continue;
            std::string ascii;
            // Each UTF-16 unit is narrowed to char, so titles are compared as ASCII; the first
            // match in index order wins.
            for (auto* c = info.title; *c != 0; ++c)
                ascii += (char) *c;
            if (ascii == title)
                return info.id;
        }
        throw std::runtime_error ("the controller lists no parameter \"" + std::string (title) + "\"");
    }

    // ---- Audio

    Channels testSignal (int numChannels, int numFrames, unsigned seed)
    {
        Channels channels ((std::size_t) numChannels, std::vector<float> ((std::size_t) numFrames));
        // The same seed always gives the same signal, and different seeds give different noise.
        auto noise = seed * 2654435761u + 1u;
        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < numFrames; ++n)
            {
                noise = noise * 1664525u + 1013904223u;
                // Each channel has two tones: the first one's frequency grows with the channel
                // number, and the second is shifted in phase by c. Together they peak at 0.5.
                const auto tones = 0.3 * std::sin (0.031 * (c + 1) * n) + 0.2 * std::sin (0.0037 * n + c);
                // noise >> 8 keeps the top 24 bits (0 to 16777215). Dividing by 8388608 gives 0 to
                // 2, and subtracting 1 gives -1 to 1. Scaled by 0.05, every sample stays within
                // ±0.55.
                channels[(std::size_t) c][(std::size_t) n] = (float) (tones + 0.05 * ((noise >> 8) / 8388608.0 - 1.0));
            }
        return channels;
    }

    ProcessCall::ProcessCall (Channels& input, Channels& output, int first, int numFrames)
    {
        // The pointers point into the caller's vectors at offset `first`, with nothing copied, so
        // those vectors must outlive the call and must not reallocate.
        for (auto& channel : input)
            inputPointers.push_back (channel.data() + first);
        for (auto& channel : output)
            outputPointers.push_back (channel.data() + first);

        inputBus.numChannels = (int32) inputPointers.size();
        inputBus.channelBuffers32 = inputPointers.data();
        outputBus.numChannels = (int32) outputPointers.size();
        outputBus.channelBuffers32 = outputPointers.data();

        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numFrames;
        // The call uses exactly one input bus and one output bus, each with as many channels as
        // the vectors given.
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
    }

    Channels render (Vst::IAudioProcessor& processor, const Channels& input, int blockSize,
                     Vst::IParameterChanges* changes)
    {
        // The input is copied because ProcessCall takes non-const channels, which the plug-in may
        // write into.
        auto in = input;
        // Every channel is taken to be as long as the first one.
        Channels out (input.size(), std::vector<float> (input.empty() ? 0 : input[0].size()));
        const auto total = input.empty() ? 0 : (int) input[0].size();

        // For example, 1000 frames with blockSize 256 run as blocks at 0, 256, 512 and 768, and
        // the last block has 232 frames.
        for (int first = 0; first < total; first += blockSize)
        {
            ProcessCall call (in, out, first, std::min (blockSize, total - first));
            // Parameter changes are passed only with the first block.
            call.data.inputParameterChanges = first == 0 ? changes : nullptr;
            // A single failing block discards all output and returns empty Channels.
            if (call.run (processor) != kResultOk)
                return {};
        }
        return out;
    }

    bool allFinite (const Channels& channels)
    {
        // Empty channels, or no channels at all, count as finite.
        return std::all_of (
            channels.begin(), channels.end(),
            [] (const auto& channel)
            { return std::all_of (channel.begin(), channel.end(), [] (float x) { return std::isfinite (x); }); });
    }

    double rms (const Channels& channels)
    {
        double sum = 0.0;
        std::size_t count = 0;
        for (const auto& channel : channels)
            for (const auto x : channel)
                sum += (double) x * x, ++count;
        // The result is taken over every sample of every channel, and is 0 when there are none.
        // One channel {3, -4} gives sqrt(25 / 2), about 3.54.
        return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
    }

    // ---- Parameter changes

    namespace
    {
        class ParamValueQueue : public HostObject<Vst::IParamValueQueue>
        {
        public:
            explicit ParamValueQueue (Vst::ParamID idIn)
                : id (idIn)
            {
            }

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

            tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
            {
                if (index < 0 || index >= getPointCount())
                    return kResultFalse;
                // Points come back in the order they were added, without sorting by offset.
                std::tie (sampleOffset, value) = points[(std::size_t) index];
                return kResultOk;
            }

            tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
            {
                // Points are always appended, and the index returned is the new point's position.
                index = getPointCount();
                points.emplace_back (sampleOffset, value);
                return kResultOk;
            }

        private:
            Vst::ParamID id;
            std::vector<std::pair<int32, Vst::ParamValue>> points;
        };
    } // namespace

    void ParameterChanges::add (Vst::ParamID id, int32 sampleOffset, double value)
    {
        int32 index = 0;
        int32 unused = 0;
        // This reuses the queue for id or creates one; the queue's index is not needed here.
        if (auto* queue = addParameterData (id, index))
            queue->addPoint (sampleOffset, value, unused);
    }

    Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
    {
        // An index out of range gives null.
        return index >= 0 && index < getParameterCount() ? queues[(std::size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
    {
        // A linear search keeps one queue per id. If no queue matches, index ends equal to the old
        // count, which is exactly the index of the queue appended next.
        for (index = 0; index < getParameterCount(); ++index)
            if (queues[(std::size_t) index]->getParameterId() == id)
                return queues[(std::size_t) index].get();

        queues.push_back (owned<Vst::IParamValueQueue> (new ParamValueQueue (id)));
        return queues.back().get();
    }

    // ---- Streams

    MemoryStream::MemoryStream (Bytes initial, StreamBehaviour behaviourIn)
        : data (std::move (initial))
        , behaviour (behaviourIn)
    {
    }

    tresult PLUGIN_API MemoryStream::queryInterface (const TUID wanted, void** obj)
    {
        // When sizeable is false, ISizeableStream is hidden; every other interface goes through
        // HostObject.
        if (! behaviour.sizeable && FUnknownPrivate::iidEqual (wanted, ISizeableStream::iid.toTUID()))
        {
            *obj = nullptr;
            return kNoInterface;
        }
        return HostObject::queryInterface (wanted, obj);
    }

    tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
    {
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;

        // After a seek past the end, nothing is left to read; the read still succeeds, reporting 0
        // bytes.
        const auto left = position < data.size() ? data.size() - position : 0;
        // bytesPerRead caps each read. With numBytes 100, bytesPerRead 16 and 40 bytes left, 16
        // bytes are read, so callers must loop.
        const auto count = std::min ({ (std::size_t) numBytes, (std::size_t) behaviour.bytesPerRead, left });
        if (count > 0) // an empty stream has no data() to copy from
            std::memcpy (buffer, data.data() + position, count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = (int32) count;
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
    {
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;

        const auto count = std::min ((std::size_t) numBytes, (std::size_t) behaviour.bytesPerWrite);
        // Writing past the end zero-fills the gap. Data of 10 bytes with position 20 and 4 bytes
        // written becomes 24 bytes long, and bytes 10 to 19 are zero.
        if (data.size() < position + count)
            data.resize (position + count);
        if (count > 0)
            std::memcpy (data.data() + position, buffer, count);
        position += count;
        if (numBytesWritten != nullptr)
            *numBytesWritten = (int32) count;
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
    {
        // The base is 0 for kIBSeekSet, the position for kIBSeekCur, and the data size for
        // kIBSeekEnd. Positions past the end are allowed, but negative ones are refused.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? (int64) position : (int64) data.size();
        if (mode < kIBSeekSet || mode > kIBSeekEnd || base + pos < 0)
            return kInvalidArgument;
        position = (std::size_t) (base + pos);
        if (result != nullptr)
            *result = (int64) position;
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::tell (int64* pos)
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = (int64) position;
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::getStreamSize (int64& size)
    {
        // A claimedSize, when set, is reported in place of the real length, and the data stays as
        // it is.
        size = behaviour.claimedSize.value_or ((int64) data.size());
        return kResultOk;
    }

    tresult PLUGIN_API MemoryStream::setStreamSize (int64 size)
    {
        if (size < 0)
            return kInvalidArgument;
        // Resizing leaves the position unchanged, even if it now lies past the end.
        data.resize ((std::size_t) size);
        return kResultOk;
    }

    Bytes saveState (Vst::IComponent& component, StreamBehaviour behaviour, tresult* result)
    {
        const auto stream = owned (new MemoryStream ({}, behaviour));
        const auto r = component.getState (stream);
        if (result != nullptr)
            *result = r;
        // The bytes are returned even if getState failed; only *result reports the failure.
        return stream->bytes();
    }

    tresult loadState (Vst::IComponent& component, const Bytes& state, StreamBehaviour behaviour)
    {
        // The stream holds a copy of state and starts reading at position 0.
        const auto stream = owned (new MemoryStream (state, behaviour));
        return component.setState (stream);
    }

    std::optional<double> savedValue (const Bytes& state, std::string_view id)
    {
        const std::string text (state.begin(), state.end());
        // The state is searched as text for the first PARAM element with this id. A missing id
        // gives no value.
        const auto at = text.find ("<PARAM id=\"" + std::string (id) + "\" value=\"");
        if (at == std::string::npos)
            return {};
        // The text searched for ends in value=", so this find always succeeds, and +7 skips those
        // seven characters. strtod reads the number after them and gives 0 if none parses.
        return std::strtod (text.c_str() + text.find ("value=\"", at) + 7, nullptr);
    }
} // namespace Vst3Host

} // namespace morvelle
