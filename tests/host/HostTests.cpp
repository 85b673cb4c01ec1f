// What a DAW sees: the built bundle loaded through JUCE's VST3 hosting.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

// The VST3 SDK's interfaces do not pass our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#pragma GCC diagnostic ignored "-Wshadow"
#include <pluginterfaces/base/ipluginbase.h>
#pragma GCC diagnostic pop

#include <dlfcn.h>

namespace morvelle
{

namespace
{
    // The bundle path with any symbolic link followed, shared by every test below that loads
    // through JUCE.
    const juce::File bundle { juce::File (MORVELLE_VST3_BUNDLE).getLinkedTarget() };

    // The loader's error text is reported through a non-fatal expectation, because a fatal gtest
    // assertion cannot sit in a function that returns a value; each caller still asserts the
    // instance is non-null before using it.
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::String error;
        auto instance = HostedPlugin::load (bundle, sampleRate, blockSize, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // The VST3 parameter ID that JUCE derives from a string ID.
    juce::String vst3IdOf (const char* id) { return juce::String (juce::String (id).hashCode() & 0x7fffffff); }

    // Matches each hosted parameter's ID against the hash of the string ID and returns null when
    // none matches.
    juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const char* id)
    {
        for (auto* p : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID() == vst3IdOf (id))
                    return p;
        return nullptr;
    }

    // A cleared two-channel, 64-sample buffer with no MIDI: enough to run the plug-in once without
    // feeding it signal.
    void processOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    // JUCE's host keeps the component's state as base64 inside its own framed XML; the
    // plug-in's own block starts that component state, before the wrapper's trailer.
    juce::MemoryBlock ownBlockOf (const juce::MemoryBlock& hostState)
    {
        // JUCE's binary XML frame is eight header bytes, then the UTF-8 text and its terminating
        // zero, so nine bytes is the smallest frame that can hold any text.
        if (hostState.getSize() < 9)
            return {};
        // Skips the eight header bytes and leaves out the final zero byte.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (hostState.getData()) + 8,
                                                                 (int) hostState.getSize() - 9));
        // An unparsable frame or one without an IComponent child gives an empty block rather than
        // a failure here; the caller's size check then fails.
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return {};

        juce::MemoryBlock component;
        component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
        // The component state again carries eight header bytes (four-byte tag, four-byte
        // little-endian length) before its text and one byte after it.
        if (component.getSize() < 9)
            return {};

        const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4);
        // Header, text and one byte: a length of 100 keeps 109 bytes. jmin stops a length that
        // claims more than the component holds from reading past its end.
        return { component.getData(), juce::jmin ((size_t) length + 9, component.getSize()) };
    }
}

// The scan must find exactly one plug-in description in the bundle.
TEST (HostScan, FindsOneEffectWithItsIdentity)
{
    const auto descriptions = HostedPlugin::scan (bundle);
    ASSERT_EQ (descriptions.size(), 1);
    const auto& d = *descriptions.getFirst();

    EXPECT_EQ (d.name, "Morvelle Analog Console");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.version, "1.3.0");
    EXPECT_EQ (d.manufacturerName, "Morvelle Audio");
    EXPECT_EQ (d.category, "Fx");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (HostScan, FactoryClassCarriesTheFourCharacterCodes)
{
    // Opened with dlopen rather than through JUCE, so the factory's raw class records can be read;
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    auto* module = dlopen (MORVELLE_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << dlerror();

    using ModuleEntry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto moduleEntry = reinterpret_cast<ModuleEntry> (dlsym (module, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (dlsym (module, "GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (getFactory, nullptr);
    // ModuleEntry must succeed before the factory is asked for anything.
    ASSERT_TRUE (moduleEntry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    bool foundComponent = false;
    for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i)
    {
        Steinberg::PClassInfo info {};
        ASSERT_EQ (factory->getClassInfo (i, &info), Steinberg::kResultOk);

        // Every class ID ends with the manufacturer code and the plug-in code.
        EXPECT_EQ (std::string (info.cid + 8, 4), "Pwlx");
        EXPECT_EQ (std::string (info.cid + 12, 4), "Mvqz");

        // Only the processing component's class is checked for its display name; any other class
        // still has its ID checked above.
        if (std::string (info.category) == "Audio Module Class")
        {
            foundComponent = true;
            EXPECT_STREQ (info.name, "Morvelle Analog Console");
        }
    }
    EXPECT_TRUE (foundComponent);

    // The factory is released before ModuleExit and dlclose, so no reference outlives the module.
    factory->release();
    // ModuleExit is called only when the module exports it.
    if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (module, "ModuleExit")))
        moduleExit();
    dlclose (module);
}

TEST (HostInstance, ReportsBusesMidiTailAndLatency)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Morvelle Analog Console");
    EXPECT_EQ (plugin->getBusCount (true), 1);
    EXPECT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
    EXPECT_TRUE (plugin->hasEditor());
}

TEST (HostInstance, AcceptsMatchingMonoOrStereoAndRefusesTheRest)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Only matching mono or stereo pairs are accepted; mixed widths and 5.1 are refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    // (A disabled bus is not a speaker arrangement in VST3; the in-process tests cover it.)
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    // The layouts are asked about with the instance released, as a host does before preparing it
    // again.
    plugin->releaseResources();

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (HostInstance, ListsSevenParametersInOrderBesideTheBypassSwitch)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
    };
    const Expected expected[] = {
        { "channel", "Channel", "1 | 2" }, { "drive", "Drive", "0.00" },   { "type", "Type", "S" },
        { "noise", "Noise", "0.00" },      { "output", "Output", "0.00" }, { "oversample", "Oversample", "OFF" },
        { "mix", "Mix", "100.00" },
    };

    const auto& parameters = plugin->getParameters();
    // Seven parameters of the plug-in's own plus the bypass switch.
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < 7; ++i)
    {
        auto* p = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), vst3IdOf (expected[i].id)) << expected[i].id;
        EXPECT_EQ (p->getName (100), expected[i].name);
        // Each parameter's default shown as text, e.g. Mix at "100.00" and Oversample at "OFF".
        EXPECT_EQ (p->getCurrentValueAsText(), expected[i].defaultText) << expected[i].id;
        EXPECT_TRUE (p->isAutomatable());
    }

    EXPECT_EQ (parameters[7]->getName (100), "Bypass");
    EXPECT_EQ (parameters[7], plugin->getBypassParameter());
}

TEST (HostInstance, ConvertsTextsAndValuesThroughTheHostInterface)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);

    struct TextCase
    {
        const char* id;
        const char* text;
        float normalised;
    };
    // Text parsing is exact: channel pair k shows as "2k+1 | 2k+2 " with a trailing space, so "19
    // | 20 " gives 9/35, while "19 | 20" without the space gives 0. Case matters too: "16x" gives
    // 1 and "16X" gives 0. Drive 6 is half of its 12 range, and Mix 25 is a quarter of 100.
    const TextCase toValue[] = {
        { "channel", "19 | 20 ", 9.0f / 35.0f },
        { "channel", "19 | 20", 0.0f },
        { "channel", "1 | 2", 0.0f },
        { "type", "A", 0.5f },
        { "type", "T", 1.0f },
        { "type", "t", 0.0f },
        { "type", "", 0.0f },
        { "oversample", "16x", 1.0f },
        { "oversample", "16X", 0.0f },
        { "oversample", "off", 0.0f },
        { "drive", "6", 0.5f },
        { "mix", "25", 0.25f },
    };

    for (const auto& c : toValue)
    {
        auto* p = parameterWithId (*plugin, c.id);
        ASSERT_NE (p, nullptr) << c.id;
        EXPECT_NEAR (p->getValueForText (c.text), c.normalised, 1.0e-6f) << c.id << " \"" << c.text << "\"";
    }

    struct ValueCase
    {
        const char* id;
        float normalised;
        const char* text;
    };
    // The reverse direction, with numbers shown to two decimals: Output at 0 shows "-36.00" and
    // Drive at 1 shows "12.00".
    const ValueCase toText[] = {
        { "type", 1.0f, "T" },       { "oversample", 1.0f, "16x" }, { "channel", 9.0f / 35.0f, "19 | 20 " },
        { "drive", 1.0f, "12.00" },  { "output", 0.0f, "-36.00" },  { "mix", 0.5f, "50.00" },
    };

    for (const auto& c : toText)
        EXPECT_EQ (parameterWithId (*plugin, c.id)->getText (c.normalised, 1024), c.text) << c.id;
}

TEST (HostInstance, StateSavedByOneInstanceRestoresAnotherByteForByte)
{
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);

    // One value per parameter, none of them its default, so the restore below cannot pass by
    // coincidence.
    const std::pair<const char*, float> settings[] = {
        { "channel", 17.0f / 35.0f }, { "drive", 0.5f }, { "type", 0.75f }, { "noise", 0.2f },
        { "output", 0.25f }, { "oversample", 1.0f }, { "mix", 0.4f },
    };
    for (const auto& [id, normalised] : settings)
        parameterWithId (*first, id)->setValueNotifyingHost (normalised);
    processOneBlock (*first); // a host's parameter changes reach the processor with the next block

    juce::MemoryBlock saved;
    // The saved bytes are JUCE's host state; the plug-in's own block is cut out of it below.
    first->getStateInformation (saved);

    const auto own = ownBlockOf (saved);
    // More than the nine framing bytes, so there is text to inspect.
    ASSERT_GT (own.getSize(), 9u);
    // The block's four-byte tag comes first.
    EXPECT_EQ (std::string (static_cast<const char*> (own.getData()), 4), "VC2!");
    // The text sits between the eight header bytes and the final byte.
    const juce::String text (static_cast<const char*> (own.getData()) + 8, own.getSize() - 9);
    // The state keeps plain values, not normalised ones: channel 17/35 is saved as 17.0, type 0.75
    // as 3.0, and mix 0.4 as 40.0.
    EXPECT_TRUE (text.contains ("<PARAM id=\"channel\" value=\"17.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"type\" value=\"3.0\"/>")) << text;
    EXPECT_TRUE (text.contains ("<PARAM id=\"mix\" value=\"40.0\"/>")) << text;

    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    // A second, fresh instance is restored from the first instance's bytes, as a host reopens a
    // project.
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    for (const auto& [id, normalised] : settings)
        EXPECT_NEAR (parameterWithId (*second, id)->getValue(), normalised, 1.0e-6f) << id;
    // Pair index 17 shows as 2*17+1 and 2*17+2, that is "35 | 36".
    EXPECT_EQ (parameterWithId (*second, "channel")->getCurrentValueAsText(), "35 | 36");

    juce::MemoryBlock savedAgain;
    second->getStateInformation (savedAgain);
    // The whole host state must match byte for byte, the wrapper's trailer included, not just the
    // plug-in's block.
    EXPECT_EQ (savedAgain, saved);
}

} // namespace morvelle
