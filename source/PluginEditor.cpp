#include "PluginEditor.h"

TalvoriAudioProcessorEditor::TalvoriAudioProcessorEditor (TalvoriAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
{
    setSize (800, 400);
}

TalvoriAudioProcessorEditor::~TalvoriAudioProcessorEditor() = default;

void TalvoriAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff14a5f1)); }

void TalvoriAudioProcessorEditor::resized() {}
