#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The channel list's own look: a white box with black ink. The text field starts 12 pixels in, clear of
// the box's rounded corner, and is otherwise laid out as the base class does it.
class DropdownLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DropdownLookAndFeel();
    ~DropdownLookAndFeel() override;

    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
};

// A fixed 800x400 faceplate picture with seven controls over it. Every control is bound to a parameter
// through an attachment; the editor keeps no values of its own, so a reopened window starts from the
// parameter tree again.
class TalvoriAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit TalvoriAudioProcessorEditor (TalvoriAudioProcessor&);
    ~TalvoriAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void initializeControls();

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Members are destroyed in reverse order: each attachment must go before the control it listens
    // to, and the list before the look-and-feel it points to. Keep that when reordering.
    DropdownLookAndFeel dropdownLookAndFeel;
    juce::ComboBox channelBox { juce::String() };
    std::unique_ptr<ComboBoxAttachment> channelAttachment;

    juce::Slider driveSlider;
    juce::Slider typeSlider;
    juce::Slider noiseSlider;
    juce::Slider outputSlider;
    juce::Slider oversampleSlider;
    juce::Slider mixSlider;

    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> typeAttachment;
    std::unique_ptr<SliderAttachment> noiseAttachment;
    std::unique_ptr<SliderAttachment> outputAttachment;
    std::unique_ptr<SliderAttachment> oversampleAttachment;
    std::unique_ptr<SliderAttachment> mixAttachment;

    juce::AudioProcessorValueTreeState& valueTreeState;
    [[maybe_unused]] TalvoriAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvoriAudioProcessorEditor)
};
