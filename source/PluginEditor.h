#pragma once

#include "PluginProcessor.h"

class TalvoriAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TalvoriAudioProcessorEditor (TalvoriAudioProcessor&);
    ~TalvoriAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvoriAudioProcessorEditor)
};
