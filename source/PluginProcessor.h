#pragma once

#include "ConsoleChain.h"
#include "ConsoleGroup.h"
#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

class TalvoriAudioProcessor : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    TalvoriAudioProcessor();
    ~TalvoriAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // Copies the raw parameter values into the targets of the smoothed values.
    void updateParameters();

    // Starts the sound afresh, as a newly prepared instance begins: the filters and the
    // oversamplers forget past input and the parameter ramps start again. For a host's
    // re-activation; never allocates or locks, and never runs alongside processBlock.
    void startAfresh() noexcept;

    // The instance constructed last on the calling thread and not taken yet, or nullptr:
    // how the LV2 entry point (lv2/Lv2Entry.cpp) finds the processor JUCE's client made.
    static TalvoriAudioProcessor* takeLastConstructedOnThisThread() noexcept;

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    morvelle::ConsoleChain& getChain() noexcept { return chain; }
    morvelle::ConsoleGroup& getConsoleGroup() noexcept { return consoleGroup; }

    // The aligned mix: the dry copy made as late as the oversampled wet one, so that a blend
    // adds rather than combs. Off unless chosen; saved with the state, and not a parameter.
    // Any thread; the audio thread takes a change at its next block and fades to it.
    void setAlignedMix (bool shouldBeOn) noexcept { alignedMix.store (shouldBeOn, std::memory_order_relaxed); }
    bool isAlignedMix() const noexcept { return alignedMix.load (std::memory_order_relaxed); }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState valueTreeState;

    // Every parameter's ID in ascending order, the order in which restoring a state appends
    // the parameters that it does not name (StateBlock::repair).
    const juce::StringArray parametersToRestore;

    morvelle::ConsoleGroup consoleGroup { valueTreeState };

    // The raw parameter values in the table's order, held once so that the audio thread never
    // looks a parameter up by name.
    using RawValues = std::array<std::atomic<float>*, morvelle::parameterTable.size()>;
    const RawValues raw;

    std::atomic<float>& rawValue (morvelle::ParameterIndex index) const noexcept { return *raw[(size_t) index]; }

    std::atomic<bool> alignedMix { false };

    morvelle::ConsoleChain chain { rawValue (morvelle::ParameterIndex::oversample), rawValue (morvelle::ParameterIndex::mix), alignedMix };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvoriAudioProcessor)
};
