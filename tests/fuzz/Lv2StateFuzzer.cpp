// Feeds arbitrary bytes to the built LV2 bundle's state interface as a host restores a
// saved session: the bytes after the first are the plug-in's StateString property, typed
// atom:String and NUL-terminated as the plug-in stores it. The first byte picks a variant
// now and then (see Variant). restore must never crash, nor allocate much (the test
// command runs it with a small allocation limit). Whatever it returns, save must then
// give properties that restore accepts and that save again the same; a refused restore
// must leave the saved properties as they were.
// One variant sends the bytes as parameter changes instead, patch:Set messages with Float
// or Double values of any bits (NaN and infinities among them), and runs the plug-in: its
// output must stay finite, and what it saves must restore and save again the same.
#include "StartingState.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace morvelle
{
namespace
{
    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "morvelle_lv2_state_fuzzer: %s\n", what);
        std::abort();
    }

    const std::string pluginUri = MORVELLE_LV2_URI;

    struct UridMap
    {
        std::vector<std::string> uris;

        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& uris = static_cast<UridMap*> (handle)->uris;
            for (size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri)
                    return (LV2_URID) i + 1;
            uris.emplace_back (uri);
            return (LV2_URID) uris.size();
        }

        LV2_URID operator() (const std::string& uri) { return map (this, uri.c_str()); }
    };

    struct Property
    {
        std::vector<char> value;
        uint32_t type = 0;
        uint32_t flags = 0;

        bool operator== (const Property&) const = default;
    };

    using Properties = std::map<LV2_URID, Property>;

    // What the first byte of an input asks for; any other value is the plain case.
    enum Variant : uint8_t
    {
        withoutNul = 1,       // the text's own bytes, no NUL after them
        withProgram,          // also a well-formed :Program property, which takes precedence
        withMalformedProgram, // a :Program of the wrong size, which the plug-in must pass over
        asChunk,              // the StateString typed atom:Chunk, which is no string
        parameterChanges,     // no state: the bytes are parameter changes (see runWithChanges)
        variants = 16
    };

    // The ports a host connects before it runs the plug-in, by the framework's numbering:
    // the audio inputs and outputs, the atom input and output, the latency.
    struct Ports
    {
        static constexpr uint32_t frames = 256;
        float audioIn[2][frames] {}, audioOut[2][frames] {};
        uint64_t input[4096] {}, notify[4096] {}; // 64-bit aligned, as atoms must be
        float latency = 0;
    };

    struct Plugin
    {
        UridMap urids;
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle instance = nullptr;
        const LV2_State_Interface* state = nullptr;
        Properties baseline; // the saved state every input starts from
        LV2_URID_Map map { &urids, UridMap::map };
        Ports ports;
    };

    Plugin plugin;

    const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        const auto& properties = *static_cast<const Properties*> (handle);
        const auto found = properties.find (key);
        if (found == properties.end())
            return nullptr;
        *size = found->second.value.size();
        *type = found->second.type;
        *flags = found->second.flags;
        return found->second.value.data();
    }

    LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type,
                            uint32_t flags)
    {
        const auto* bytes = static_cast<const char*> (value);
        (*static_cast<Properties*> (handle))[key] = { { bytes, bytes + size }, type, flags };
        return LV2_STATE_SUCCESS;
    }

    LV2_State_Status restore (const Properties& properties)
    {
        return plugin.state->restore (plugin.instance, retrieve, const_cast<Properties*> (&properties),
                                      LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    }

    Properties save()
    {
        Properties saved;
        if (plugin.state->save (plugin.instance, store, &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr)
            != LV2_STATE_SUCCESS)
            fail ("save failed");
        return saved;
    }

    Properties stateString (const char* text, size_t length, uint8_t variant)
    {
        std::vector<char> value (text, text + length);
        if (variant != withoutNul)
            value.push_back ('\0');

        Properties properties;
        const auto type = plugin.urids (variant == asChunk ? LV2_ATOM__Chunk : LV2_ATOM__String);
        const uint32_t flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        properties[plugin.urids (pluginUri + ":StateString")] = { value, type, flags };

        if (variant == withProgram || variant == withMalformedProgram)
        {
            std::vector<char> program (variant == withProgram ? sizeof (int32_t) : sizeof (int64_t), '\0');
            properties[plugin.urids (pluginUri + ":Program")] = { program, plugin.urids (LV2_ATOM__Int), flags };
        }
        return properties;
    }

    // The framework's own base64, as its client stores the state block: the size in digits,
    // '.', then the bits six at a time, least significant first, in its own alphabet.
    std::string frameworkBase64 (const std::vector<char>& bytes)
    {
        static const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
        auto text = std::to_string (bytes.size()) + ".";
        const auto bits = bytes.size() * 8;
        for (size_t bit = 0; bit < bits; bit += 6)
        {
            unsigned value = 0;
            for (size_t i = 0; i < 6 && bit + i < bits; ++i)
                value |= (((unsigned char) bytes[(bit + i) / 8] >> ((bit + i) % 8)) & 1u) << i;
            text += alphabet[value];
        }
        return text;
    }

    // Sends the changes in `data` at the start of a block and runs two: the output must
    // stay finite. Each change is a byte that picks the parameter and the value's type
    // (Float or Double), then the value's bytes as they are.
    void runWithChanges (const uint8_t* data, size_t size)
    {
        static const char* const ids[] = { "channel", "drive", "type", "noise", "output", "oversample", "mix" };
        constexpr size_t numIds = sizeof (ids) / sizeof (ids[0]);
        auto& ports = plugin.ports;

        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &plugin.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (ports.input), sizeof (ports.input));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        for (size_t at = 0; at < size;)
        {
            const auto id = ids[data[at] % numIds];
            const auto isDouble = data[at] / numIds % 2 == 1;
            const auto valueBytes = isDouble ? sizeof (double) : sizeof (float);
            if (++at + valueBytes > size)
                break;

            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_object (&forge, &object, 0, plugin.urids (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, plugin.urids (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, plugin.urids (pluginUri + ":" + id));
            lv2_atom_forge_key (&forge, plugin.urids (LV2_PATCH__value));
            if (isDouble)
            {
                double value;
                std::memcpy (&value, data + at, sizeof (value));
                lv2_atom_forge_double (&forge, value);
            }
            else
            {
                float value;
                std::memcpy (&value, data + at, sizeof (value));
                lv2_atom_forge_float (&forge, value);
            }
            lv2_atom_forge_pop (&forge, &object);
            at += valueBytes;
        }
        lv2_atom_forge_pop (&forge, &sequence);

        for (int block = 0; block < 2; ++block)
        {
            if (block == 1) // the second block has no changes
                reinterpret_cast<LV2_Atom_Sequence*> (ports.input)->atom.size = sizeof (LV2_Atom_Sequence_Body);

            auto* notify = reinterpret_cast<LV2_Atom*> (ports.notify);
            *notify = { (uint32_t) (sizeof (ports.notify) - sizeof (LV2_Atom)), plugin.urids (LV2_ATOM__Chunk) };
            plugin.descriptor->run (plugin.instance, Ports::frames);

            for (const auto& channel : ports.audioOut)
                for (const auto sample : channel)
                    if (! std::isfinite (sample))
                        fail ("a parameter change made the output not finite");
        }
    }

    // A host's orderly shutdown, before the module's own static destructors run at exit.
    void unload() { plugin.descriptor->cleanup (plugin.instance); }
}
} // namespace morvelle

// Loads the module and makes the instance once, before fuzzing starts, so that libFuzzer
// counts the module's coverage.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace morvelle;

    const std::string module = MORVELLE_LV2_MODULE;
    const auto bundle = module.substr (0, module.rfind ('/') + 1);
    auto* library = dlopen (module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        fail (dlerror());
    const auto entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    if (entry == nullptr || (plugin.descriptor = entry (0)) == nullptr || pluginUri != plugin.descriptor->URI)
        fail ("the module does not describe the plug-in");

    // The features the framework's LV2 client refuses to start without.
    static const int32_t maxBlockLength = 512;
    static const LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, plugin.urids (LV2_BUF_SIZE__maxBlockLength), sizeof (maxBlockLength),
          plugin.urids (LV2_ATOM__Int), &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    static const LV2_Feature mapFeature { LV2_URID__map, &plugin.map };
    static const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    static const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    static const LV2_Feature* const features[] { &mapFeature, &boundedFeature, &optionsFeature, nullptr };

    plugin.instance = plugin.descriptor->instantiate (plugin.descriptor, 48000.0, bundle.c_str(), features);
    if (plugin.instance == nullptr)
        fail ("instantiate failed");
    std::atexit (unload);
    plugin.state = static_cast<const LV2_State_Interface*> (plugin.descriptor->extension_data (LV2_STATE__interface));
    if (plugin.state == nullptr)
        fail ("no state interface");

    // Music-like input in both channels, and every port the framework reads connected.
    auto& ports = plugin.ports;
    for (uint32_t i = 0; i < Ports::frames; ++i)
        for (int channel = 0; channel < 2; ++channel)
            ports.audioIn[channel][i] = 0.5f * std::sin (0.05f * (float) (i * (uint32_t) (channel + 1)));
    void* const connections[] = { ports.audioIn[0], ports.audioIn[1], ports.audioOut[0], ports.audioOut[1],
                                  ports.input,      ports.notify,     &ports.latency };
    for (uint32_t port = 0; port < sizeof (connections) / sizeof (connections[0]); ++port)
        plugin.descriptor->connect_port (plugin.instance, port, connections[port]);
    plugin.descriptor->activate (plugin.instance);

    const auto fresh = save();
    const auto key = plugin.urids (pluginUri + ":StateString");
    if (! fresh.contains (key))
        fail ("the saved state has no StateString");
    const auto text = frameworkBase64 (startingStateBlock());
    if (restore (stateString (text.data(), text.size(), 0)) != LV2_STATE_SUCCESS)
        fail ("the starting state was refused");
    plugin.baseline = save();
    if (plugin.baseline == fresh)
        fail ("the starting state left the defaults");
    if (restore (plugin.baseline) != LV2_STATE_SUCCESS || save() != plugin.baseline)
        fail ("the starting state does not save again the same");

    // The seeds' honest states come from here: MORVELLE_SAVE_SEEDS=FOLDER (write-seeds.sh).
    // Each is an input: the plain case's selector, then the saved text without its NUL.
    if (const auto* folder = std::getenv ("MORVELLE_SAVE_SEEDS"))
    {
        for (const auto& [name, properties] :
             { std::pair { "/saved-default.state", fresh }, { "/saved-changed.state", plugin.baseline } })
        {
            const auto& saved = properties.at (key).value;
            std::ofstream file (std::string (folder) + name, std::ios::binary);
            file.put ('\0');
            file.write (saved.data(), (std::streamsize) saved.size() - 1);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace morvelle;

    // Each input starts from the same state, so that a finding reproduces from its input alone.
    if (restore (plugin.baseline) != LV2_STATE_SUCCESS || save() != plugin.baseline)
        fail ("the starting state did not come back");

    const auto variant = (uint8_t) (size > 0 ? data[0] % variants : 0);
    if (variant == parameterChanges)
    {
        runWithChanges (data + 1, size - 1);
        const auto saved = save();
        if (restore (saved) != LV2_STATE_SUCCESS || save() != saved)
            fail ("the state after parameter changes does not restore and save again the same");
        return 0;
    }

    const auto* text = reinterpret_cast<const char*> (data) + (size > 0 ? 1 : 0);
    const auto result = restore (stateString (text, size > 0 ? size - 1 : 0, variant));
    const auto after = save();
    if (result != LV2_STATE_SUCCESS && after != plugin.baseline)
        fail ("a refused restore changed the saved state");

    if (restore (after) != LV2_STATE_SUCCESS)
        fail ("restore refused what save gave");
    if (save() != after)
        fail ("a saved state did not save again the same");
    return 0;
}
