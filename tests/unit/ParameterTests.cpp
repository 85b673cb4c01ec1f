#include "Parameters.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace morvelle
{

namespace
{
    struct ParameterFixture : testing::Test
    {
        TalvoriAudioProcessor processor;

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
            return p.convertFrom0to1 (p.getValueForText (text));
        }

        juce::String textForValue (const juce::String& id, float value)
        {
            auto& p = parameter (id);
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
    ASSERT_EQ (parameters.size(), 7);

    for (int i = 0; i < 7; ++i)
    {
        const auto& c = cases[i];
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

        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), c.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), c.defaultText);
    }
}

TEST_F (ParameterFixture, ChannelLabelsNameEveryPairWithTheTenthEndingInABlank)
{
    auto* channel = dynamic_cast<juce::AudioParameterChoice*> (&parameter (channelID));
    ASSERT_NE (channel, nullptr);
    ASSERT_EQ (channel->choices.size(), 36);

    for (int pair = 0; pair < 36; ++pair)
    {
        auto expected = juce::String (2 * pair + 1) + " | " + juce::String (2 * pair + 2);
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
    EXPECT_EQ (drive.getText (drive.convertTo0to1 (12.0f), 3), "12.");
    auto& oversample = parameter (oversampleID);
    EXPECT_EQ (oversample.getText (1.0f, 1), "16x");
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
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

} // namespace morvelle
