#pragma once

#include "BrownNoise.h"
#include "ConsoleGroup.h"
#include "MorvelleAnalogConsole.h"
#include "PolyphaseOversampler.h"
#include "Saturation.h"
#include "StateBlock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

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
    Morvelle<float>& getColourModel() noexcept { return colourModel; }
    ConsoleGroup& getConsoleGroup() noexcept { return consoleGroup; }

    // Shapes every sample of the context's block through the console type's curve.
    template <typename ProcessContext>
    void applySaturation (const ProcessContext& context) noexcept;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void processChunk (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, int numChannels) noexcept;
    PolyphaseOversampler* chosenOversampler() const noexcept;

    juce::AudioProcessorValueTreeState valueTreeState;
    const StateBlock::Parameters parametersToRestore { valueTreeState };
    ConsoleGroup consoleGroup { valueTreeState };
    Morvelle<float> colourModel;
    BrownNoise brownNoise;
    const std::array<int, 5> oversamplingFactors { 0, 1, 2, 3, 4 };
    std::unique_ptr<PolyphaseOversampler> oversampler2x;
    std::unique_ptr<PolyphaseOversampler> oversampler4x;
    std::unique_ptr<PolyphaseOversampler> oversampler8x;
    std::unique_ptr<PolyphaseOversampler> oversampler16x;

    // The saturation's instruction set, chosen when preparing from what the CPU reports.
    Saturation::Kernel saturationKernel = &Saturation::saturateBlock;

    // The raw parameter values, held once so that the audio thread never looks a parameter up by name.
    struct RawValues
    {
        std::atomic<float>* channel;
        std::atomic<float>* drive;
        std::atomic<float>* type;
        std::atomic<float>* noise;
        std::atomic<float>* output;
        std::atomic<float>* oversample;
        std::atomic<float>* mix;
    };
    const RawValues raw;

    // Scratch copies of the block, sized when preparing (and for a default size at
    // construction, so a block that arrives unprepared is still processed safely).
    juce::AudioBuffer<float> dryBuffer;
    juce::AudioBuffer<float> wetBuffer;
    int preparedBlockSize = 0;
    int preparedChannels = 0;
    bool smoothingRestarts = false; // prepared at a rate the model can design at

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvoriAudioProcessor)
};
