// Feeds arbitrary bytes to the built VST3 bundle's component as a host hands it a saved
// project: dlopen, ModuleEntry, the factory's audio component, then setState from a memory
// stream. It must never crash, nor allocate much (the test command runs it with a small
// allocation limit). Whatever setState returns, getState must then give a state that
// setState accepts and that saves again to the same bytes; a refused state must leave the
// saved bytes as they were. Raw VST3 calls only: no hosting layer between us and the bundle.
#include "StartingState.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "morvelle_vst3_state_fuzzer: %s\n", what);
        std::abort();
    }

    // Lives on the stack or for the whole run: the count is kept for the plug-in's sake only.
    // One addRef and release serve every interface the object implements.
    template <typename Object>
    struct NeverDeleted : Object
    {
        uint32 PLUGIN_API addRef() override { return ++references; }
        uint32 PLUGIN_API release() override { return --references; }
        std::atomic<uint32> references { 1 };
    };

    // A host's memory stream, honest about its size and about short reads.
    class MemoryStreamBase : public IBStream, public ISizeableStream
    {
    public:
        virtual ~MemoryStreamBase() = default;

        std::vector<char> bytes;

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
                *object = static_cast<IBStream*> (this);
            else if (FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
                *object = static_cast<ISizeableStream*> (this);
            else
            {
                *object = nullptr;
                return kNoInterface;
            }
            static_cast<IBStream*> (this)->addRef();
            return kResultOk;
        }

        tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
        {
            if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
                return kInvalidArgument;
            const auto count = std::min<int64> (numBytes, std::max<int64> (0, size() - position));
            if (count > 0)
                std::memcpy (buffer, bytes.data() + position, (size_t) count);
            position += count;
            if (numBytesRead != nullptr)
                *numBytesRead = (int32) count;
            return kResultOk;
        }

        tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
        {
            if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
                return kInvalidArgument;
            if (position + numBytes > size())
                bytes.resize ((size_t) (position + numBytes));
            if (numBytes > 0)
                std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
            position += numBytes;
            if (numBytesWritten != nullptr)
                *numBytesWritten = numBytes;
            return kResultOk;
        }

        tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
        {
            const auto origin = mode == kIBSeekSet   ? 0
                                : mode == kIBSeekCur ? position
                                : mode == kIBSeekEnd ? size()
                                                     : -1;
            if (origin < 0 || origin + offset < 0 || origin + offset > size())
                return kInvalidArgument;
            position = origin + offset;
            if (result != nullptr)
                *result = position;
            return kResultOk;
        }

        tresult PLUGIN_API tell (int64* result) override
        {
            if (result == nullptr)
                return kInvalidArgument;
            *result = position;
            return kResultOk;
        }

        tresult PLUGIN_API getStreamSize (int64& result) override
        {
            result = size();
            return kResultOk;
        }

        tresult PLUGIN_API setStreamSize (int64 newSize) override
        {
            if (newSize < 0)
                return kInvalidArgument;
            bytes.resize ((size_t) newSize);
            position = std::min (position, newSize);
            return kResultOk;
        }

    private:
        int64 size() const { return (int64) bytes.size(); }
        int64 position = 0;
    };

    using MemoryStream = NeverDeleted<MemoryStreamBase>;

    class HostApplicationBase : public Vst::IHostApplication
    {
    public:
        virtual ~HostApplicationBase() = default;

        tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication_iid)
                || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
            {
                *object = this;
                addRef();
                return kResultOk;
            }
            *object = nullptr;
            return kNoInterface;
        }

        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16_t ours[] = u"Morvelle fuzz host";
            std::copy (std::begin (ours), std::end (ours), name);
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
        {
            *object = nullptr;
            return kNotImplemented;
        }
    };

    struct Plugin
    {
        Vst::IComponent* component = nullptr;
        std::vector<char> baseline; // the saved state every input starts from
    };

    Plugin plugin;
    NeverDeleted<HostApplicationBase> host;

    tresult load (const void* data, size_t size)
    {
        MemoryStream stream;
        stream.bytes.assign (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return plugin.component->setState (&stream);
    }

    std::vector<char> save()
    {
        MemoryStream stream;
        if (plugin.component->getState (&stream) != kResultOk)
            fail ("getState failed");
        return stream.bytes;
    }

    template <typename Function>
    Function symbol (void* module, const char* name)
    {
        auto* address = dlsym (module, name);
        if (address == nullptr)
            fail (name);
        return reinterpret_cast<Function> (address);
    }

    Vst::IComponent* createComponent (IPluginFactory& factory)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory.getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
                continue;
            void* component = nullptr;
            if (factory.createInstance (info.cid, Vst::IComponent_iid, &component) != kResultOk || component == nullptr)
                fail ("the factory did not create its audio component");
            return static_cast<Vst::IComponent*> (component);
        }
        fail ("the factory has no audio component class");
    }

    // A host's orderly shutdown, before the module's own static destructors run at exit.
    void unload()
    {
        plugin.component->terminate();
        plugin.component->release();
    }
}

// Loads the module once, before fuzzing starts, so that libFuzzer counts its coverage.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    auto* module = dlopen (MORVELLE_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        fail (dlerror());

    if (! symbol<bool (*) (void*)> (module, "ModuleEntry") (module))
        fail ("ModuleEntry failed");
    auto* factory = symbol<IPluginFactory* (PLUGIN_API*) ()> (module, "GetPluginFactory")();
    if (factory == nullptr)
        fail ("no plug-in factory");

    plugin.component = createComponent (*factory);
    factory->release();
    if (plugin.component->initialize (&host) != kResultOk)
        fail ("the component did not initialise");
    std::atexit (unload);

    // A block with no trailer, as from a host that saved the block alone.
    const auto fresh = save();
    const auto block = startingStateBlock();
    if (load (block.data(), block.size()) != kResultOk)
        fail ("the starting state was refused");
    plugin.baseline = save();
    if (plugin.baseline == fresh)
        fail ("the starting state left the defaults");
    if (load (plugin.baseline.data(), plugin.baseline.size()) != kResultOk || save() != plugin.baseline)
        fail ("the starting state does not save to the same bytes");

    // The seeds' honest states come from here: MORVELLE_SAVE_SEEDS=FOLDER (write-seeds.sh).
    if (const auto* folder = std::getenv ("MORVELLE_SAVE_SEEDS"))
    {
        for (const auto& [name, saved] :
             { std::pair { "/saved-default.state", fresh }, { "/saved-changed.state", plugin.baseline } })
            std::ofstream (std::string (folder) + name, std::ios::binary)
                .write (saved.data(), (std::streamsize) saved.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Each input starts from the same state, so that a finding reproduces from its input alone.
    if (load (plugin.baseline.data(), plugin.baseline.size()) != kResultOk || save() != plugin.baseline)
        fail ("the starting state did not come back");

    const auto result = load (data, size);
    const auto after = save();
    if (result != kResultOk && after != plugin.baseline)
        fail ("a refused setState changed the saved state");

    if (load (after.data(), after.size()) != kResultOk)
        fail ("setState refused what getState gave");
    if (save() != after)
        fail ("a saved state did not save again to the same bytes");
    return 0;
}
