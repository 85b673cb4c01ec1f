#include "PluginProcessor.h"

#include "Parameters.h"
#include "PluginEditor.h"
#include "Saturation.h"
#include "StateBlock.h"

#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

namespace
{
    juce::StringArray namesOf (std::span<const std::string_view> names)
    {
        juce::StringArray texts;
        for (const auto name : names)
            texts.add (toJuceString (name));
        return texts;
    }

    // Text for a value that indexes a list of names: truncated, never shortened.
    juce::String nameOfValue (std::span<const std::string_view> names, float value)
    {
        const auto index = (int) value;
        return juce::isPositiveAndBelow (index, (int) names.size()) ? toJuceString (names[(size_t) index]) : juce::String();
    }

    // Exact match only (case matters, no trimming); anything else reads as the first name.
    float valueOfName (std::span<const std::string_view> names, const juce::String& text)
    {
        for (size_t i = 0; i < names.size(); ++i)
            if (text == toJuceString (names[i]))
                return (float) i;

        return 0.0f;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterFacts& facts)
    {
        const juce::ParameterID id { toJuceString (facts.id), 1 };
        const auto name = toJuceString (facts.name);

        if (facts.kind == ParameterFacts::Kind::choice)
            return std::make_unique<juce::AudioParameterChoice> (id, name, namesOf (facts.valueNames), (int) facts.defaultValue);

        auto attributes = juce::AudioParameterFloatAttributes();

        if (const auto names = facts.valueNames; ! names.empty())
            attributes = attributes.withStringFromValueFunction ([names] (float v, int) { return nameOfValue (names, v); })
                             .withValueFromStringFunction ([names] (const juce::String& t) { return valueOfName (names, t); });

        return std::make_unique<juce::AudioParameterFloat> (
            id, name, juce::NormalisableRange<float> (facts.minimum, facts.maximum, facts.step), facts.defaultValue, attributes);
    }

    thread_local TalvoriAudioProcessor* lastConstructed = nullptr;

    // The console group rides on the root of the saved tree as an attribute, written only for an
    // instance in a group: an instance in no group writes what earlier releases wrote, and earlier
    // releases keep the attribute as it is and load the parameters beside it as always.
    const juce::Identifier groupProperty { "group" };

    // The group a restored tree names, taken off the tree: 0 unless it is written as we write it.
    int takeGroup (juce::ValueTree& tree)
    {
        const auto text = tree[groupProperty].toString();
        tree.removeProperty (groupProperty, nullptr);

        const auto number = text.getIntValue();
        return text == juce::String (number) && juce::isPositiveAndNotGreaterThan (number, ConsoleGroup::numberOfGroups) ? number : 0;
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

    constexpr int defaultBlockSize = 512;
    preparedChannels = 2;
    preparedBlockSize = defaultBlockSize;
    dryBuffer.setSize (preparedChannels, defaultBlockSize);
    wetBuffer.setSize (preparedChannels, defaultBlockSize);

    lastConstructed = this;
}

TalvoriAudioProcessor::~TalvoriAudioProcessor()
{
    // First of all, so that no other member's spread reaches a processor being taken apart.
    consoleGroup.retire();

    if (lastConstructed == this)
        lastConstructed = nullptr;

    for (const auto* id : { &channelID, &driveID, &typeID, &noiseID, &outputID, &oversampleID, &mixID })
        valueTreeState.removeParameterListener (*id, this);
}

juce::AudioProcessorValueTreeState::ParameterLayout TalvoriAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& facts : parameterTable)
        layout.add (makeParameter (facts));

    return layout;
}

const juce::String TalvoriAudioProcessor::getName() const { return "Morvelle Analog Console"; }

void TalvoriAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numChannels = juce::jlimit (1, 2, getTotalNumOutputChannels());
    const auto maximumBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);

    colourModel.setSampleRate (sampleRate);

    // A rate the model cannot design at leaves the smoothing as it was.
    smoothingRestarts = Morvelle<float>::isUsableSampleRate (sampleRate);

    const auto simdPath = SimdPaths::choose();

    auto makeOversampler = [&] (size_t factorExponent)
    {
        auto oversampler = std::make_unique<PolyphaseOversampler> ((size_t) numChannels, factorExponent);
        oversampler->initProcessing ((size_t) maximumBlockSize);
        oversampler->useInstructionSet (simdPath);
        return oversampler;
    };

    oversampler2x = makeOversampler (1);
    oversampler4x = makeOversampler (2);
    oversampler8x = makeOversampler (3);
    oversampler16x = makeOversampler (4);

    saturationKernel = Saturation::kernelFor (simdPath);

    preparedChannels = numChannels;
    preparedBlockSize = maximumBlockSize;
    dryBuffer.setSize (numChannels, maximumBlockSize);
    wetBuffer.setSize (numChannels, maximumBlockSize);

    startAfresh();
}

void TalvoriAudioProcessor::startAfresh() noexcept
{
    colourModel.resetFilters();
    colourModel.updateEQCurves();

    if (smoothingRestarts)
    {
        const auto steps = std::floor (0.0002 * (double) colourModel.sampleRate);
        const auto rampLength = (int) std::min (steps, (double) std::numeric_limits<int>::max());

        for (auto* smoothed : { &colourModel.smoothedChannel, &colourModel.smoothedDrive, &colourModel.smoothedType,
                                &colourModel.smoothedNoise, &colourModel.smoothedOutput })
            smoothed->restartFromZero (rampLength);
    }

    for (auto* oversampler : { oversampler2x.get(), oversampler4x.get(), oversampler8x.get(), oversampler16x.get() })
        if (oversampler != nullptr)
            oversampler->reset();

    updateParameters();
}

TalvoriAudioProcessor* TalvoriAudioProcessor::takeLastConstructedOnThisThread() noexcept
{
    return std::exchange (lastConstructed, nullptr);
}

void TalvoriAudioProcessor::releaseResources() {}

void TalvoriAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples == 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    // Channels beyond what was prepared have no scratch space: they are silenced.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);
    for (auto channel = numChannels; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // A block longer than prepared (outside the host's contract) goes through in
    // prepared-size pieces rather than past the end of the scratch space.
    for (int start = 0; start < numSamples; start += preparedBlockSize)
        processChunk (buffer, start, juce::jmin (preparedBlockSize, numSamples - start), numChannels);
}

PolyphaseOversampler* TalvoriAudioProcessor::chosenOversampler() const noexcept
{
    const auto setting = (int) raw.oversample->load (std::memory_order_relaxed);

    switch (juce::isPositiveAndBelow (setting, (int) oversamplingFactors.size()) ? oversamplingFactors[(size_t) setting] : 0)
    {
        case 1: return oversampler2x.get();
        case 2: return oversampler4x.get();
        case 3: return oversampler8x.get();
        case 4: return oversampler16x.get();
        default: return nullptr;
    }
}

template <typename ProcessContext>
void TalvoriAudioProcessor::applySaturation (const ProcessContext& context) noexcept
{
    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    const auto numChannels = output.getNumChannels();
    const auto numSamples = (int) output.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    auto& type = colourModel.smoothedType;
    type.takeRequestedTarget();
    const bool typeSettled = ! type.isSmoothing();
    const auto settledType = (int) type.getTargetValue();

    for (size_t channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = input.getChannelPointer (channel);
        auto* out = output.getChannelPointer (channel);

        if (in != out)
            std::copy (in, in + numSamples, out);

        // A settled ramp's every step returns its target: one curve for the whole block.
        if (typeSettled)
            saturationKernel (out, numSamples, settledType);
        else
            Saturation::saturateStepped (out, numSamples, [&type] { return (int) type.getNextValue(); }, saturationKernel);
    }
}

void TalvoriAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept
{
    dryBuffer.setSize (numChannels, numSamples, false, false, true);
    wetBuffer.setSize (numChannels, numSamples, false, false, true);

    for (int channel = 0; channel < numChannels; ++channel)
    {
        dryBuffer.copyFrom (channel, 0, buffer, channel, startSample, numSamples);
        wetBuffer.copyFrom (channel, 0, buffer, channel, startSample, numSamples);
    }

    const auto driveGain = juce::Decibels::decibelsToGain (colourModel.smoothedDrive.getNextValue());
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::multiply (wetBuffer.getWritePointer (channel), driveGain, numSamples);

    colourModel.updateEQCurves();
    colourModel.processColourBlock (wetBuffer);

    juce::dsp::AudioBlock<float> wetBlock (wetBuffer);

    if (auto* oversampler = chosenOversampler())
    {
        auto& type = colourModel.smoothedType;
        type.takeRequestedTarget();

        if (! type.isSmoothing())
        {
            // One curve for the whole block, so the saturation can take the
            // up-sampled signal a run at a time, between the oversampler's paths.
            const auto settledType = (int) type.getTargetValue();
            oversampler->process (wetBlock,
                                  [this, settledType] (juce::dsp::AudioBlock<float>& run) noexcept
                                  {
                                      for (size_t channel = 0; channel < run.getNumChannels(); ++channel)
                                          saturationKernel (run.getChannelPointer (channel), (int) run.getNumSamples(), settledType);
                                  });
        }
        else
        {
            auto upsampled = oversampler->processSamplesUp (wetBlock);
            applySaturation (juce::dsp::ProcessContextReplacing<float> (upsampled));
            oversampler->processSamplesDown (wetBlock);
        }

        // Non-finite input leaves the oversampler's filters poisoned; start them afresh
        // so the output recovers as soon as the input is finite again.
        for (int channel = 0; channel < numChannels; ++channel)
            if (! std::isfinite (wetBuffer.getSample (channel, numSamples - 1)))
            {
                oversampler->reset();
                break;
            }
    }
    else
    {
        applySaturation (juce::dsp::ProcessContextReplacing<float> (wetBlock));
    }

    // The noise floor: one table value per sample and input channel, always taken, at -40 dB.
    constexpr float noiseLevel = 0.01f;
    const auto noiseChannels = juce::jmin (numChannels, getTotalNumInputChannels());
    auto& noiseAmount = colourModel.smoothedNoise;
    brownNoise.prepareNextValues (noiseChannels * numSamples);
    noiseAmount.takeRequestedTarget();

    for (int channel = 0; channel < noiseChannels; ++channel)
    {
        auto* wet = wetBuffer.getWritePointer (channel);

        if (! noiseAmount.isSmoothing())
        {
            // A settled amount: every step would return the same value.
            // The table's values are taken a run at a time, so the loop has no branch in it.
            const auto scale = noiseAmount.getTargetValue() / 100.0f;
            for (int i = 0; i < numSamples;)
            {
                auto count = numSamples - i;
                const auto* noise = brownNoise.takeNextValues (count);

                for (int k = 0; k < count; ++k)
                    wet[i + k] += (noiseLevel * noise[k]) * scale;

                i += count;
            }
            continue;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            const auto noise = brownNoise.getNextSample();
            const auto amount = noiseAmount.getNextValue();
            wet[i] += (noiseLevel * noise) * (amount / 100.0f);
        }
    }

    // The mix is read for every sample, so a change takes effect at once; the division
    // is only redone when the value moves.
    auto mixValue = raw.mix->load (std::memory_order_relaxed);
    auto wetShare = mixValue / 100.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* dry = dryBuffer.getReadPointer (channel);
        const auto* wet = wetBuffer.getReadPointer (channel);
        auto* out = buffer.getWritePointer (channel, startSample);

        for (int i = 0; i < numSamples; ++i)
        {
            if (const auto latest = raw.mix->load (std::memory_order_relaxed); latest != mixValue)
            {
                mixValue = latest;
                wetShare = mixValue / 100.0f;
            }

            out[i] = (1.0f - wetShare) * dry[i] + wetShare * wet[i];
        }
    }

    const auto outputGain = juce::Decibels::decibelsToGain (colourModel.smoothedOutput.getNextValue());
    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (channel, startSample), outputGain, numSamples);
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
    auto state = valueTreeState.copyState();

    if (const auto group = consoleGroup.getGroup(); group != 0)
        state.setProperty (groupProperty, group, nullptr);

    if (const auto xml = state.createXml())
        StateBlock::write (*xml, destData);
}

void TalvoriAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host calls this from C code that cannot take an exception: whatever a damaged
    // project makes the framework throw (an allocation failing, say) ends here, with the
    // state as it was.
    try
    {
        auto tree = StateBlock::readTree (data, sizeInBytes, valueTreeState.state.getType());

        if (! tree.isValid())
            return;

        const auto group = takeGroup (tree);
        StateBlock::repair (tree, parametersToRestore);
        valueTreeState.replaceState (tree);
        consoleGroup.restore (group);
    }
    catch (...)
    {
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
    // Changes of different parameters can arrive at once on different threads (host
    // automation and the editor), each copying all five values. Reading the value again
    // after handing it over means whichever copy lands last carries the latest value.
    auto handOver = [] (LinearSmoothedValue& smoothed, const std::atomic<float>& source)
    {
        auto value = source.load();

        for (;;)
        {
            smoothed.setTargetValue (value);
            const auto latest = source.load();

            if (std::memcmp (&latest, &value, sizeof (value)) == 0)
                return;

            value = latest;
        }
    };

    handOver (colourModel.smoothedChannel, *raw.channel);
    handOver (colourModel.smoothedDrive, *raw.drive);
    handOver (colourModel.smoothedType, *raw.type);
    handOver (colourModel.smoothedNoise, *raw.noise);
    handOver (colourModel.smoothedOutput, *raw.output);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TalvoriAudioProcessor(); }
