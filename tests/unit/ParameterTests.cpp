/*
 * Unit tests that pin down the processor's parameter layout and its text and value conversions,
 * then its fixed shell behaviour. A fixture owns one processor and looks parameters up by ID
 * through its value tree state. Its helpers convert text and plain values through each parameter's
 * own normalised mapping. One test rebuilds every parameterTable entry with the framework's stock
 * choice or float class and demands bit-identical answers. Another shows that NaN and non-numeric
 * texts leave the stored value as it was, and the last two tests build their own processor to
 * check identity, programs, buses and layouts.
 */
#include "Parameters.h"
#include "PluginProcessor.h"
#include "parameters/FiniteParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace morvelle
{

namespace
{
    // gtest builds a fresh fixture for each TEST_F, so values set in one test never reach another.
    struct ParameterFixture : testing::Test
    {
        TalvoriAudioProcessor processor;

        // Looks the parameter up by ID in the value tree state; the streamed ID names the
        // parameter in the failure message.
        juce::RangedAudioParameter& parameter (const juce::String& id)
        {
            auto* p = processor.getValueTreeState().getParameter (id);
            EXPECT_NE (p, nullptr) << id;
            return *p;
        }

        // What the parameter makes of a text, in its own units.
        float valueForText (const juce::String& id, const juce::String& text)
        {
            auto& p = parameter (id);
            // getValueForText answers in 0..1, so convertFrom0to1 maps it back into the range,
            // e.g. drive "6.5 dB" reads as 6.5/12 and returns 6.5.
            return p.convertFrom0to1 (p.getValueForText (text));
        }

        juce::String textForValue (const juce::String& id, float value)
        {
            auto& p = parameter (id);
            // The plain value is normalised first, e.g. mix 55.5 becomes 0.555; a maximum length
            // of 0 leaves the text uncut.
            return p.getText (p.convertTo0to1 (value), 0);
        }
    };
}

TEST_F (ParameterFixture, LayoutHasSevenParametersInHostOrderWithRangesAndDefaults)
{
    struct Case
    {
        const juce::String* id;
        const juce::String* name;
        float start, end, interval, defaultValue;
        const char* defaultText;
    };
    // Each row gives the ID, name, range start, end and interval, the plain default and the
    // default's text; only mix defaults to its top, 100.
    const Case cases[] = {
        { &channelID, &channelName, 0.0f, 35.0f, 1.0f, 0.0f, "1 | 2" },
        { &driveID, &driveName, 0.0f, 12.0f, 0.01f, 0.0f, "0.00" },
        { &typeID, &typeName, 0.0f, 4.0f, 1.0f, 0.0f, "S" },
        { &noiseID, &noiseName, 0.0f, 100.0f, 0.01f, 0.0f, "0.00" },
        { &outputID, &outputName, -36.0f, 0.0f, 0.01f, 0.0f, "0.00" },
        { &oversampleID, &oversampleName, 0.0f, 4.0f, 1.0f, 0.0f, "OFF" },
        { &mixID, &mixName, 0.0f, 100.0f, 0.01f, 100.0f, "100.00" },
    };

    const auto& parameters = processor.getParameters();
    // Asserting the count first keeps the indexing of all seven rows in bounds.
    ASSERT_EQ (parameters.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& c = cases[i];
        // getParameters hands out the base class, so a parameter that is not ranged fails here.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        SCOPED_TRACE (*c.id);

        EXPECT_EQ (p->getParameterID(), *c.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), *c.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is stored normalised and is compared in plain units, e.g. mix 1.0 becomes
        // 100.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue);
        // Listed parameters show a name for their default, while numeric ones show two decimals.
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText);
    }
}

TEST_F (ParameterFixture, ChannelLabelsNameEveryPairWithTheTenthEndingInABlank)
{
    // The channel parameter is a FiniteParameter, and the framework parameter it exposes through
    // framework() holds the choice list.
    auto* finite = dynamic_cast<FiniteParameter*> (&parameter (channelID));
    ASSERT_NE (finite, nullptr);
    auto* channel = dynamic_cast<const juce::AudioParameterChoice*> (&finite->framework());
    ASSERT_NE (channel, nullptr);
    ASSERT_EQ (channel->choices.size(), 36);

    for (int pair = 0; pair < 36; ++pair)
    {
        // Pair p names channels 2p+1 and 2p+2, so pair 0 is "1 | 2" and pair 35 is "71 | 72".
        auto expected = juce::String (2 * pair + 1) + " | " + juce::String (2 * pair + 2);
        // Pair 9, "19 | 20", is the only label with a trailing blank, and the text tests depend on
        // that blank.
        if (pair == 9)
            expected << " ";
        EXPECT_EQ (channel->choices[pair], expected);
    }
}

TEST_F (ParameterFixture, TextToValueFollowsEachParameterRule)
{
    struct Case
    {
        const juce::String* id;
        const char* text;
        float expected;
    };
    // Names match only exactly, so a different case, a leading blank or a longer word reads as 0;
    // drive's "40" clamps to its maximum of 12, and "abc" gives mix its range start.
    const Case cases[] = {
        { &channelID, "19 | 20 ", 9.0f },
        { &channelID, "19 | 20", 0.0f }, // without its blank the text names no pair
        { &channelID, "71 | 72", 35.0f },
        { &channelID, "1 | 2", 0.0f },
        { &typeID, "A", 2.0f },
        { &typeID, "T", 4.0f },
        { &typeID, "a", 0.0f },
        { &typeID, "t", 0.0f },
        { &typeID, " T", 0.0f },
        { &typeID, "", 0.0f },
        { &typeID, "Tape", 0.0f },
        { &oversampleID, "16x", 4.0f },
        { &oversampleID, "8x", 3.0f },
        { &oversampleID, "16X", 0.0f },
        { &oversampleID, "off", 0.0f },
        { &driveID, "6.5 dB", 6.5f },
        { &driveID, "40", 12.0f },
        { &outputID, "-12.34 dB", -12.34f },
        { &mixID, "abc", 0.0f },
        { &noiseID, "33.3", 33.3f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (valueForText (*c.id, c.text), c.expected, 1.0e-4f) << *c.id << " \"" << c.text << "\"";
}

TEST_F (ParameterFixture, ValueToTextUsesNamesAndTwoDecimals)
{
    struct Case
    {
        const juce::String* id;
        float value;
        const char* expected;
    };
    // Texts use names for listed parameters and two decimals for the rest, and channel 9 keeps its
    // trailing blank.
    const Case cases[] = {
        { &typeID, 4.0f, "T" },
        { &typeID, 1.0f, "N" },
        { &oversampleID, 4.0f, "16x" },
        { &oversampleID, 0.0f, "OFF" },
        { &driveID, 12.0f, "12.00" },
        { &outputID, -36.0f, "-36.00" },
        { &mixID, 55.5f, "55.50" },
        { &channelID, 9.0f, "19 | 20 " },
        { &channelID, 35.0f, "71 | 72" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textForValue (*c.id, c.value), c.expected) << *c.id << " " << c.value;

    // The host's maximum length shortens the framework's number texts, never the names.
    auto& drive = parameter (driveID);
    // A limit of 3 cuts "12.00" down to "12.".
    EXPECT_EQ (drive.getText (drive.convertTo0to1 (12.0f), 3), "12.");
    auto& oversample = parameter (oversampleID);
    // Normalised 1.0 is oversample's top entry, and the limit of 1 still leaves its name whole.
    EXPECT_EQ (oversample.getText (1.0f, 1), "16x");
}

namespace
{
    // Compares bit patterns, which is stricter than ==: -0.0 and 0.0 differ, and two NaNs with the
    // same bits match.
    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    // The parameter as the framework's own classes make it from the table, with the names'
    // rules written out again: what every finite value and text must still give.
    std::unique_ptr<juce::RangedAudioParameter> frameworkParameter (const ParameterFacts& facts)
    {
        const juce::ParameterID id { toJuceString (facts.id), 1 };
        const auto name = toJuceString (facts.name);
        juce::StringArray names;
        for (const auto n : facts.valueNames)
            names.add (toJuceString (n));

        // Choice entries become AudioParameterChoice, with the default taken as an index.
        if (facts.kind == ParameterFacts::Kind::choice)
            return std::make_unique<juce::AudioParameterChoice> (id, name, names, (int) facts.defaultValue);

        auto attributes = juce::AudioParameterFloatAttributes();
        // For a named float, value-to-text truncates v and gives the name at that index, or empty
        // when it lies out of range. Text-to-value returns the exact name's index, and jmax turns
        // indexOf's -1 into 0, so "16X" reads as 0.
        if (! names.isEmpty())
            attributes = attributes.withStringFromValueFunction ([names] (float v, int)
                                                                  { return juce::isPositiveAndBelow ((int) v, names.size()) ? names[(int) v] : juce::String(); })
                             .withValueFromStringFunction ([names] (const juce::String& t) { return (float) juce::jmax (0, names.indexOf (t)); });
        // Without names, the float keeps the framework's own text functions.
        return std::make_unique<juce::AudioParameterFloat> (
            id, name, juce::NormalisableRange<float> (facts.minimum, facts.maximum, facts.step), facts.defaultValue, attributes);
    }
} // namespace

TEST_F (ParameterFixture, EveryFiniteValueAndTextIsAnsweredAsTheFrameworksOwnParametersAnswerIt)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    // The texts mix plain numbers, padded units, hex, a comma decimal, huge exponents and list
    // names.
    const juce::StringArray texts { "0", "3.14", "-12.5", "100", "12.345", "abc", "", "  7 dB", "19 | 20 ", "1 | 2",
                                    "T", "a", "16x", "OFF", "1e30", "-1e30", "0x10", "5,5" };

    for (const auto& facts : parameterTable)
    {
        const auto id = toJuceString (facts.id);
        SCOPED_TRACE (id);
        auto& ours = parameter (id);
        // The reference is built afresh for each entry, so setting its value never touches the
        // processor.
        const auto reference = frameworkParameter (facts);
        juce::AudioProcessorParameter& theirs = *reference;

        EXPECT_EQ (ours.getParameterID(), reference->getParameterID());
        EXPECT_EQ (ours.getVersionHint(), reference->getVersionHint());
        EXPECT_EQ (ours.getName (100), theirs.getName (100));
        // A length of 2 checks that both parameters shorten their names the same way.
        EXPECT_EQ (ours.getName (2), theirs.getName (2));
        EXPECT_EQ (ours.getLabel(), theirs.getLabel());
        EXPECT_EQ (ours.getCategory(), theirs.getCategory());
        EXPECT_EQ (ours.getNumSteps(), theirs.getNumSteps());
        EXPECT_EQ (ours.isDiscrete(), theirs.isDiscrete());
        EXPECT_EQ (ours.isBoolean(), theirs.isBoolean());
        EXPECT_EQ (ours.isAutomatable(), theirs.isAutomatable());
        EXPECT_EQ (ours.isMetaParameter(), theirs.isMetaParameter());
        EXPECT_EQ (ours.isOrientationInverted(), theirs.isOrientationInverted());
        EXPECT_TRUE (sameBits (ours.getDefaultValue(), theirs.getDefaultValue()));
        EXPECT_EQ (ours.getAllValueStrings(), theirs.getAllValueStrings());

        // The normalised range swept, past both ends, and the infinities, which clamp.
        std::vector<float> values { -0.5f, 1.5f, inf, -inf, 1.0e-40f, -0.0f };
        // Adds 2001 evenly spaced points from 0 to 1 in steps of 0.0005.
        for (int i = 0; i <= 2000; ++i)
            values.push_back ((float) i / 2000.0f);

        // The values past both ends, the subnormal 1.0e-40 and -0.0 must all be clamped or kept
        // exactly as the framework does.
        for (const auto v : values)
        {
            ours.setValue (v);
            theirs.setValue (v);
            // ASSERT ends the whole test at the first divergence instead of reporting thousands of
            // them.
            ASSERT_TRUE (sameBits (ours.getValue(), theirs.getValue())) << v;
            ASSERT_EQ (ours.getCurrentValueAsText(), theirs.getCurrentValueAsText()) << v;
            // getText with an explicit value checks that formatting does not depend on the current
            // value, both uncut and cut to 3.
            ASSERT_EQ (ours.getText (v, 0), theirs.getText (v, 0)) << v;
            ASSERT_EQ (ours.getText (v, 3), theirs.getText (v, 3)) << v;
        }

        for (const auto& text : texts)
            EXPECT_TRUE (sameBits (ours.getValueForText (text), theirs.getValueForText (text))) << '"' << text << '"';
    }
}

TEST_F (ParameterFixture, NanNeverTakesHoldAndTextsThatAreNoNumberReadAsTheCurrentValue)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // These texts read as NaN or infinity, or overflow float, since 1e39 exceeds its maximum.
    const juce::StringArray texts { "nan", "-nan", "NaN", "NAN(123)", "inf", "-inf", "Infinity", "+INF dB", "1e39", "-1e39" };

    for (const auto& facts : parameterTable)
    {
        const auto id = toJuceString (facts.id);
        SCOPED_TRACE (id);
        auto& p = parameter (id);
        // The raw atomic is the value the audio side reads, so it must resist NaN as well.
        const auto* raw = processor.getValueTreeState().getRawParameterValue (id);

        // Sets a known baseline; both kept values are captured after it.
        p.setValueNotifyingHost (0.4f);
        const auto kept = p.getValue();
        const auto keptRaw = raw->load();

        // Both signs of NaN are tried through setValue and setValueNotifyingHost.
        for (const auto bad : { nan, -nan })
        {
            p.setValue (bad);
            p.setValueNotifyingHost (bad);
            EXPECT_TRUE (sameBits (p.getValue(), kept));
            EXPECT_TRUE (sameBits (raw->load(), keptRaw));
        }

        // A list's or a named number's texts are names: these match none and read as the
        // first, as any other text does.
        if (! facts.valueNames.empty())
            continue;
        // Numeric parameters must read these texts as the current value rather than as a number.
        for (const auto& text : texts)
            EXPECT_TRUE (sameBits (p.getValueForText (text), kept)) << '"' << text << '"';
    }

    // Nothing but finite values reach the saved state.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // The case-insensitive match catches "nan", "NaN" and "-nan" anywhere in the saved state.
    EXPECT_FALSE (saved.toString().containsIgnoreCase ("nan"));
}

TEST (ProcessorShell, ReportsItsIdentityProgramsAndMidiBehaviour)
{
    TalvoriAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Morvelle Analog Console");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);

    // -5 and 3 lie outside the single program: the current program stays 0, names stay empty and
    // renaming changes nothing.
    for (const int index : { -5, 0, 3 })
    {
        processor.setCurrentProgram (index);
        processor.changeProgramName (index, "x");
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), "");
    }

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool accepted;
    };
    // Only equal mono or equal stereo pairs are accepted; mixed widths, disabled buses and
    // surround sets are rejected.
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::stereo(), false },
    };

    TalvoriAudioProcessor processor;

    for (const auto& c : cases)
    {
        // Each case builds a layout of exactly one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

} // namespace morvelle
