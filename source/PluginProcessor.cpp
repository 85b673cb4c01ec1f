/*
 * Builds the plugin's parameters from the shared parameter table and runs audio through the
 * processing chain. Every parameter change copies all followed raw values into the chain's
 * smoothed values. Saved state holds the parameter tree plus the instance's console group and
 * aligned-mix flag, and restoring repairs the tree first. A thread-local pointer lets code on the
 * constructing thread pick up the instance that was made last.
 */
#include "PluginProcessor.h"

#include "Parameters.h"
#include "parameters/FiniteParameter.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace morvelle
{
namespace
{
    // Keeps list order, so choice index i is names[i].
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
        // The cast truncates toward zero: 2.7 gives index 2 ("A" among the console types), and 5.0
        // with five names is out of range and gives an empty text.
        const auto index = (int) value;
        return juce::isPositiveAndBelow (index, (int) names.size()) ? toJuceString (names[(size_t) index]) : juce::String();
    }

    // Exact match only (case matters, no trimming); anything else reads as the first name.
    float valueOfName (std::span<const std::string_view> names, const juce::String& text)
    {
        // Linear scan: "W" gives 3.0f, while "w" or " W" gives 0.0f.
        for (size_t i = 0; i < names.size(); ++i)
            if (text == toJuceString (names[i]))
                return (float) i;

        return 0.0f;
    }

    // A choice row becomes an AudioParameterChoice whose default is an index into its names. A
    // number row becomes an AudioParameterFloat over minimum..maximum in steps of step. Both are
    // wrapped in a FiniteParameter under the same ID, with version hint 1.
    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterFacts& facts)
    {
        const juce::ParameterID id { toJuceString (facts.id), 1 };
        const auto name = toJuceString (facts.name);

        // A choice gets no text reader of its own here; it is handed nullptr.
        if (facts.kind == ParameterFacts::Kind::choice)
            return std::make_unique<FiniteParameter> (
                id, std::make_unique<juce::AudioParameterChoice> (id, name, namesOf (facts.valueNames), (int) facts.defaultValue),
                nullptr);

        // The framework's own reading of a number when there are no names: the leading number.
        std::function<float (const juce::String&)> valueOfText = [] (const juce::String& text) { return text.getFloatValue(); };
        auto attributes = juce::AudioParameterFloatAttributes();

        // Only named numbers (type and oversample in the table) show and read their names. The
        // other numbers keep the framework's display.
        if (const auto names = facts.valueNames; ! names.empty())
        {
            valueOfText = [names] (const juce::String& t) { return valueOfName (names, t); };
            attributes = attributes.withStringFromValueFunction ([names] (float v, int) { return nameOfValue (names, v); });
        }

        // Set on both paths, so the float parameter and the FiniteParameter wrapper read text with
        // the same function.
        attributes = attributes.withValueFromStringFunction (valueOfText);

        return std::make_unique<FiniteParameter> (
            id,
            std::make_unique<juce::AudioParameterFloat> (
                id, name, juce::NormalisableRange<float> (facts.minimum, facts.maximum, facts.step), facts.defaultValue, attributes),
            valueOfText);
    }

    // Case-sensitive ascending order: channel, drive, mix, noise, output, oversample, type.
    juce::StringArray idsInAscendingOrder()
    {
        juce::StringArray ids;
        for (const auto& facts : parameterTable)
            ids.add (toJuceString (facts.id));
        ids.sort (false);
        return ids;
    }

    // Entry i is the raw-value pointer for parameterTable[i], filled for as many entries as
    // RawValues holds.
    template <typename RawValues>
    RawValues rawValuesOf (juce::AudioProcessorValueTreeState& parameters)
    {
        RawValues raw {};
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = parameters.getRawParameterValue (toJuceString (parameterTable[i].id));
        return raw;
    }

    // Set by each constructor, cleared by its own destructor, and handed out once by
    // takeLastConstructedOnThisThread.
    thread_local TalvoriAudioProcessor* lastConstructed = nullptr;
}
} // namespace morvelle

// raw reads pointers out of valueTreeState, so valueTreeState must be declared, and thus built,
// before it.
TalvoriAudioProcessor::TalvoriAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "PARAMETERS", createParameterLayout()),
      parametersToRestore (morvelle::idsInAscendingOrder()),
      raw (morvelle::rawValuesOf<RawValues> (valueTreeState))
{
    // Every parameter reports to parameterChanged, so any change refreshes the chain's targets.
    for (const auto& facts : morvelle::parameterTable)
        valueTreeState.addParameterListener (morvelle::toJuceString (facts.id), this);

    morvelle::lastConstructed = this;
}

TalvoriAudioProcessor::~TalvoriAudioProcessor()
{
    // First of all, so that no other member's spread reaches a processor being taken apart.
    consoleGroup.retire();

    // Only cleared when it is still this instance, so a later instance on this thread stays
    // recorded.
    if (morvelle::lastConstructed == this)
        morvelle::lastConstructed = nullptr;

    for (const auto& facts : morvelle::parameterTable)
        valueTreeState.removeParameterListener (morvelle::toJuceString (facts.id), this);
}

// Rows are added in table order, which is the order the host lists them.
juce::AudioProcessorValueTreeState::ParameterLayout TalvoriAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& facts : morvelle::parameterTable)
        layout.add (morvelle::makeParameter (facts));

    return layout;
}

const juce::String TalvoriAudioProcessor::getName() const { return "Morvelle Analog Console"; }

// The block size is at least 1 and the channel count is kept to 1..2: six outputs prepare two, and
// none prepares one. The targets are then handed over for the new preparation.
void TalvoriAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    chain.prepare ({ sampleRate,
                     (juce::uint32) juce::jmax (1, maximumExpectedSamplesPerBlock),
                     (juce::uint32) juce::jlimit (1, 2, getTotalNumOutputChannels()) });
    updateParameters();
}

// Clears the chain's running state, then hands over the current parameter values again.
void TalvoriAudioProcessor::startAfresh() noexcept
{
    chain.reset();
    updateParameters();
}

// Returns the pointer and clears it, so a second call returns nullptr.
TalvoriAudioProcessor* TalvoriAudioProcessor::takeLastConstructedOnThisThread() noexcept
{
    return std::exchange (morvelle::lastConstructed, nullptr);
}

void TalvoriAudioProcessor::releaseResources() {}

void TalvoriAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto numSamples = buffer.getNumSamples();

    // Outputs that have no matching input would otherwise carry stale data, so they are cleared
    // even for an empty block.
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    if (numSamples == 0)
        return;

    const juce::ScopedNoDenormals noDenormals;

    // Channels beyond what was prepared have no scratch space: they are silenced.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), chain.getNumChannels());
    for (auto channel = numChannels; channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // The noise floor is the input's: an output channel with no input gets none.
    const auto noiseChannels = juce::jmin (numChannels, getTotalNumInputChannels());

    // A block longer than prepared (outside the host's contract) goes through in
    // prepared-size pieces rather than past the end of the scratch space.
    const auto pieceSize = chain.getMaximumBlockSize();
    // With a prepared size of 512, a 1000-sample block is processed as 512 samples from 0, then
    // 488 from 512.
    for (int start = 0; start < numSamples; start += pieceSize)
        chain.process (buffer, start, juce::jmin (pieceSize, numSamples - start), numChannels, noiseChannels);
}

double TalvoriAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TalvoriAudioProcessor::acceptsMidi() const { return false; }
bool TalvoriAudioProcessor::producesMidi() const { return false; }
bool TalvoriAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* TalvoriAudioProcessor::createEditor() { return new TalvoriAudioProcessorEditor (*this); }
bool TalvoriAudioProcessor::hasEditor() const { return true; }

// One unnamed program; selecting or renaming a program does nothing.
int TalvoriAudioProcessor::getNumPrograms() { return 1; }
int TalvoriAudioProcessor::getCurrentProgram() { return 0; }
void TalvoriAudioProcessor::setCurrentProgram (int) {}
const juce::String TalvoriAudioProcessor::getProgramName (int) { return {}; }
void TalvoriAudioProcessor::changeProgramName (int, const juce::String&) {}

// If the XML cannot be made, destData is left untouched.
void TalvoriAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = valueTreeState.copyState();
    morvelle::StateBlock::writeGroup (state, consoleGroup.getGroup());
    morvelle::StateBlock::writeAlignedMix (state, isAlignedMix());

    if (const auto xml = state.createXml())
        morvelle::StateBlock::write (*xml, destData);
}

void TalvoriAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A host calls this from C code that cannot take an exception: whatever a damaged
    // project makes the framework throw (an allocation failing, say) ends here, with the
    // state as it was.
    try
    {
        // The expected tree type is passed in; an invalid result leaves the state exactly as it
        // was.
        auto tree = morvelle::StateBlock::readTree (data, sizeInBytes, valueTreeState.state.getType());

        if (! tree.isValid())
            return;

        // The group and the aligned flag are read before repair and replaceState, and applied only
        // after the parameters.
        const auto group = morvelle::StateBlock::takeGroup (tree, morvelle::ConsoleGroup::numberOfGroups);
        const auto aligned = morvelle::StateBlock::takeAlignedMix (tree);

        // The live values in sorted-ID order, handed to repair along with the tree.
        std::vector<morvelle::StateBlock::ParameterValue> current;
        for (const auto& id : parametersToRestore)
            current.push_back ({ id, valueTreeState.getRawParameterValue (id)->load() });

        morvelle::StateBlock::repair (tree, current);
        valueTreeState.replaceState (tree);
        consoleGroup.restore (group);
        setAlignedMix (aligned);
    }
    catch (...)
    {
    }
}

// Mono or stereo, with input matching output: mono in with stereo out is refused.
bool TalvoriAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

// The ID and value are ignored: every change re-copies all followed parameters.
void TalvoriAudioProcessor::parameterChanged (const juce::String&, float) { updateParameters(); }

void TalvoriAudioProcessor::updateParameters()
{
    // Changes of different parameters can arrive at once on different threads (host
    // automation and the editor), each copying all five values. Reading the value again
    // after handing it over means whichever copy lands last carries the latest value.
    auto handOver = [] (morvelle::LinearSmoothedValue& smoothed, const std::atomic<float>& source)
    {
        // The comparison is bitwise, so a NaN source still ends the loop. With ==, NaN never
        // equals itself and the loop would spin.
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

    // Each pair names one of the chain's smoothed values by member pointer, together with the
    // parameter whose raw value feeds it.
    for (const auto& [ramp, parameter] : morvelle::followedParameters)
        handOver (chain.smoothed.*ramp, rawValue (parameter));
}

// The framework's factory: each call makes a new, separate instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TalvoriAudioProcessor(); }
