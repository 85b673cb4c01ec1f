// Feeds arbitrary bytes to the built VST3 bundle's component as a host hands it a saved
// project: loaded through our raw VST3 host (tests/vst3/Vst3Host.h), then setState from a
// memory stream. It must never crash, nor allocate much (the test command runs it with a
// small allocation limit). Whatever setState returns, getState must then give a state that
// setState accepts and that saves again to the same bytes; a refused state must leave the
// saved bytes as they were. Raw VST3 calls only: no hosting layer between us and the bundle.
#include "StartingState.h"
#include "Vst3Host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace morvelle
{
using namespace Vst3Host;

namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "morvelle_vst3_state_fuzzer: %s\n", what);
        std::abort();
    }

    IPtr<Vst::IComponent> component;
    Bytes baseline; // the saved state every input starts from

    tresult load (const Bytes& state) { return loadState (*component, state); }

    Bytes save()
    {
        tresult result = kResultFalse;
        auto saved = saveState (*component, {}, &result);
        if (result != kResultOk)
            fail ("getState failed");
        return saved;
    }

    // A host's orderly shutdown, before the module's own static destructors run at exit.
    void unload()
    {
        component->terminate();
        component = nullptr;
        Module::releaseShared();
    }
}
} // namespace morvelle

// Loads the module once, before fuzzing starts, so that libFuzzer counts its coverage.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace morvelle;

    if (! Module::shared().isLoaded())
        fail (Module::shared().error().c_str());
    component = Parts::create().component;
    if (component->initialize (hostContext()) != kResultOk)
        fail ("the component did not initialise");
    std::atexit (unload);

    // A block with no trailer, as from a host that saved the block alone.
    const auto fresh = save();
    const auto block = startingStateBlock();
    if (load (Bytes (block.begin(), block.end())) != kResultOk)
        fail ("the starting state was refused");
    baseline = save();
    if (baseline == fresh)
        fail ("the starting state left the defaults");
    if (load (baseline) != kResultOk || save() != baseline)
        fail ("the starting state does not save to the same bytes");

    // The seeds' honest states come from here: MORVELLE_SAVE_SEEDS=FOLDER (write-seeds.sh).
    if (const auto* folder = std::getenv ("MORVELLE_SAVE_SEEDS"))
    {
        for (const auto& [name, saved] : { std::pair { "/saved-default.state", fresh }, { "/saved-changed.state", baseline } })
            std::ofstream (std::string (folder) + name, std::ios::binary)
                .write (reinterpret_cast<const char*> (saved.data()), (std::streamsize) saved.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace morvelle;

    // Each input starts from the same state, so that a finding reproduces from its input alone.
    if (load (baseline) != kResultOk || save() != baseline)
        fail ("the starting state did not come back");

    const auto result = load (Bytes (data, data + size));
    const auto after = save();
    if (result != kResultOk && after != baseline)
        fail ("a refused setState changed the saved state");

    if (load (after) != kResultOk)
        fail ("setState refused what getState gave");
    if (save() != after)
        fail ("a saved state did not save again to the same bytes");
    return 0;
}
