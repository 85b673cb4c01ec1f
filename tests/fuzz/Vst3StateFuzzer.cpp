// Feeds arbitrary bytes to the built VST3 bundle's component as a host hands it a saved
// project: loaded through our raw VST3 host (tests/vst3/Vst3Host.h), then setState from a
// memory stream. It must never crash, nor allocate much (the test command runs it with a
// small allocation limit). Whatever setState returns, getState must then give a state that
// setState accepts and that saves again to the same bytes; a refused state must leave the
// saved bytes as they were. Then the same bytes, read as a host's parameter traffic (values
// through the controller, points in process's queues, texts typed into a generic editor,
// NaN and the infinities among them), must leave every value and every output sample finite
// and every saved parameter value finite. Raw VST3 calls only: no hosting layer between us and
// the bundle.
#include "StartingState.h"
#include "Vst3Host.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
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

    Instance* instance = nullptr; // linked and processing, as in a host that plays
    IPtr<Vst::IComponent> component;
    Bytes baseline; // the saved state every input starts from
    std::array<Vst::ParamID, 7> parameters {};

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
        component = nullptr;
        delete instance;
        Module::releaseShared();
    }

    // The input read again as a host's parameter traffic, ten bytes a move: what to do, which
    // parameter, and a value's bits (or a special value, or the bytes as a typed text).
    void sendParameterTraffic (const uint8_t* data, size_t size)
    {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        constexpr double inf = std::numeric_limits<double>::infinity();
        constexpr std::array<double, 6> special { nan, -nan, inf, -inf, 1.0e39, -0.0 };
        auto& controller = *instance->controller;
        const auto changes = owned (new ParameterChanges);

        for (size_t at = 0; at + 10 <= size && at < 160; at += 10)
        {
            const auto move = data[at];
            const auto id = parameters[data[at + 1] % parameters.size()];
            double value = 0.0;
            std::memcpy (&value, data + at + 2, sizeof value);
            if ((move & 4) != 0)
                value = special[data[at + 2] % special.size()];

            switch (move & 3)
            {
                case 0: controller.setParamNormalized (id, value); break;
                case 1: changes->add (id, data[at + 3] % 64, value); break;
                case 2:
                {
                    std::u16string text (data + at + 2, data + at + 10);
                    text.push_back (0);
                    Vst::ParamValue read = 0.5;
                    if (controller.getParamValueByString (id, reinterpret_cast<Vst::TChar*> (text.data()), read) == kResultOk)
                        controller.setParamNormalized (id, read);
                    break;
                }
                default: controller.getParamNormalized (id); break;
            }
        }

        const auto output = render (*instance->processor, testSignal (2, 64), 64, changes);
        if (output.empty() || ! allFinite (output))
            fail ("parameter traffic made the output not finite");
        for (const auto id : parameters)
            if (! std::isfinite (controller.getParamNormalized (id)))
                fail ("the controller answers a value that is not finite");

        // The values our PARAM elements keep. A restored state may carry foreign elements and
        // attributes, kept as they came (a PARAM named "cnanhel", a second "drive" with no
        // value), so neither "nan" elsewhere nor an element without a value proves anything.
        const auto saved = save();
        const std::string text (saved.begin(), saved.end());
        const std::array<std::string, 7> ours { "channel", "drive", "type", "noise", "output", "oversample", "mix" };
        for (auto at = text.find ("<PARAM "); at != std::string::npos; at = text.find ("<PARAM ", at + 1))
        {
            const auto element = text.substr (at, text.find ('>', at) - at);
            const auto id = element.find (" id=\"");
            const auto value = element.find (" value=\"");
            if (id == std::string::npos || value == std::string::npos
                || std::find (ours.begin(), ours.end(), element.substr (id + 5, element.find ('"', id + 5) - id - 5)) == ours.end())
                continue;
            if (! std::isfinite (std::strtod (element.c_str() + value + 8, nullptr)))
                fail ("a parameter is saved with a value that is not finite");
        }
    }
}
} // namespace morvelle

// Loads the module once, before fuzzing starts, so that libFuzzer counts its coverage.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace morvelle;

    if (! Module::shared().isLoaded())
        fail (Module::shared().error().c_str());
    instance = new Instance (Link::direct);
    component = instance->component;
    if (! instance->start (48000.0, 64))
        fail ("the instance did not start");
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i] = instance->parameter (std::array { "Channel", "Drive", "Type", "Noise", "Output", "Oversample", "Mix" }[i]);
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

    sendParameterTraffic (data, size);
    return 0;
}
