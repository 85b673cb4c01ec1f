#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "StateBlock.h"

namespace
{
    juce::StringArray channelPairLabels()
    {
        juce::StringArray labels;

        for (int pair = 0; pair < 36; ++pair)
            labels.add (juce::String (2 * pair + 1) + " | " + juce::String (2 * pair + 2));

        // Saved projects and host automation lanes know the tenth pair by this exact text.
        labels.set (9, "19 | 20 ");
        return labels;
    }

    // Text for a value that indexes a list of names: truncated, never shortened.
    juce::String nameOfValue (const juce::StringArray& names, float value)
    {
        const auto index = (int) value;
        return juce::isPositiveAndBelow (index, names.size()) ? names[index] : juce::String();
    }

    // Exact match only (case matters, no trimming); anything else reads as the first name.
    float valueOfName (const juce::StringArray& names, const juce::String& text)
    {
        for (int i = 0; i < names.size(); ++i)
            if (names[i] == text)
                return (float) i;

        return 0.0f;
    }
}

TalvoriAudioProcessor::TalvoriAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout()),
      raw { valueTreeState.getRawParameterValue (channelID),
            valueTreeState.getRawParameterValue (driveID),
            valueTreeState.getRawParameterValue (typeID),
            valueTreeState.getRawParameterValue (noiseID),
            valueTreeState.getRawParameterValue (outputID),
            valueTreeState.getRawParameterValue (oversampleID),
            valueTreeState.getRawParameterValue (mixID) }
{
    for (const auto* id : { &channelID, &driveID, &typeID, &noiseID, &outputID, &oversampleID, &mixID })
        valueTreeState.addParameterListener (*id, this);
}

TalvoriAudioProcessor::~TalvoriAudioProcessor()
{
    for (const auto* id : { &channelID, &driveID, &typeID, &noiseID, &outputID, &oversampleID, &mixID })
        valueTreeState.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TalvoriAudioProcessor::createParameterLayout()
{
    using Range = juce::NormalisableRange<float>;
    using Attributes = juce::AudioParameterFloatAttributes;

    // The names are read through the processor each time, as the lists are its members.
    const auto typeText = Attributes()
                              .withStringFromValueFunction ([this] (float v, int) { return nameOfValue (typeNames, v); })
                              .withValueFromStringFunction ([this] (const juce::String& t) { return valueOfName (typeNames, t); });
    const auto oversampleText = Attributes()
                                    .withStringFromValueFunction ([this] (float v, int) { return nameOfValue (oversampleNames, v); })
                                    .withValueFromStringFunction ([this] (const juce::String& t) { return valueOfName (oversampleNames, t); });

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { channelID, 1 }, channelName, channelPairLabels(), 0));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { driveID, 1 }, driveName, Range (0.0f, 12.0f, 0.01f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { typeID, 1 }, typeName, Range (0.0f, 4.0f, 1.0f), 0.0f, typeText));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { noiseID, 1 }, noiseName, Range (0.0f, 100.0f, 0.01f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { outputID, 1 }, outputName, Range (-36.0f, 0.0f, 0.01f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { oversampleID, 1 }, oversampleName, Range (0.0f, 4.0f, 1.0f), 0.0f, oversampleText));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { mixID, 1 }, mixName, Range (0.0f, 100.0f, 0.01f), 100.0f));
    return layout;
}

const juce::String TalvoriAudioProcessor::getName() const { return "Morvelle Analog Console"; }

void TalvoriAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numChannels = (size_t) getTotalNumOutputChannels();

    colourModel.sampleRate = (float) sampleRate;

    if (colourModel.sampleRate > 0.0f)
    {
        const auto rampLength = (int) std::floor (0.0002 * (double) colourModel.sampleRate);

        for (auto* smoothed : { &colourModel.smoothedChannel, &colourModel.smoothedDrive, &colourModel.smoothedType,
                                &colourModel.smoothedNoise, &colourModel.smoothedOutput })
            smoothed->restartFromZero (rampLength);
    }

    auto makeOversampler = [&] (size_t factorExponent)
    {
        auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            numChannels, factorExponent, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampler->initProcessing ((size_t) juce::jmax (0, maximumExpectedSamplesPerBlock));
        return oversampler;
    };

    oversampler2x = makeOversampler (1);
    oversampler4x = makeOversampler (2);
    oversampler8x = makeOversampler (3);
    oversampler16x = makeOversampler (4);

    updateParameters();
}

void TalvoriAudioProcessor::releaseResources() {}

void TalvoriAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

double TalvoriAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TalvoriAudioProcessor::acceptsMidi() const { return false; }
bool TalvoriAudioProcessor::producesMidi() const { return false; }
bool TalvoriAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TalvoriAudioProcessor::createEditor() { return new TalvoriAudioProcessorEditor (*this); }
bool TalvoriAudioProcessor::hasEditor() const { return true; }

int TalvoriAudioProcessor::getNumPrograms() { return 1; }
int TalvoriAudioProcessor::getCurrentProgram() { return 0; }
void TalvoriAudioProcessor::setCurrentProgram (int) {}
const juce::String TalvoriAudioProcessor::getProgramName (int) { return {}; }
void TalvoriAudioProcessor::changeProgramName (int, const juce::String&) {}

void TalvoriAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (const auto xml = valueTreeState.copyState().createXml())
        StateBlock::write (*xml, destData);
}

void TalvoriAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateBlock::read (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    completeRestoredTree (tree);
    valueTreeState.replaceState (tree);
}

void TalvoriAudioProcessor::completeRestoredTree (juce::ValueTree& tree) const
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" }, paramType { "PARAM" };

    // "nan" would otherwise pass the range clamp and reach the audio path.
    for (auto child : tree)
        if (const auto* value = child.getPropertyPointer (valueProperty); value != nullptr && std::isnan ((double) *value))
            child.setProperty (valueProperty, 0.0, nullptr);

    // A parameter that the restored tree does not name keeps its current value. The
    // framework would append an empty child and so reset the parameter to its default;
    // the child it would append is added here with the current value instead.
    juce::StringArray ids;
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);
    ids.sort (false); // the order the framework appends them in

    for (const auto& id : ids)
    {
        if (tree.getChildWithProperty (idProperty, id).isValid())
            continue;

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, (double) valueTreeState.getRawParameterValue (id)->load(), nullptr);
        tree.appendChild (child, nullptr);
    }
}

bool TalvoriAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void TalvoriAudioProcessor::parameterChanged (const juce::String&, float) { updateParameters(); }

void TalvoriAudioProcessor::updateParameters()
{
    colourModel.smoothedChannel.setTargetValue (raw.channel->load());
    colourModel.smoothedDrive.setTargetValue (raw.drive->load());
    colourModel.smoothedType.setTargetValue (raw.type->load());
    colourModel.smoothedNoise.setTargetValue (raw.noise->load());
    colourModel.smoothedOutput.setTargetValue (raw.output->load());
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TalvoriAudioProcessor(); }
