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

namespace morvelle
{

// The channel-pair list. Its menu shows the pairs, then whatever `addToMenu` adds: items that are
// no pair (the console group's submenu), which run their own actions and select nothing. The
// list's items stay the 36 pairs.
class ChannelList : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::function<void (juce::PopupMenu&)> addToMenu;

    // The menu as it opens now: the pairs, the current one ticked, and what `addToMenu` adds.
    juce::PopupMenu menuToShow();

    void showPopup() override;
};

} // namespace morvelle

// A fixed 800x400 faceplate picture with seven controls over it. Every control is bound to a parameter
// through an attachment; the editor keeps no values of its own, so a reopened window starts from the
// parameter tree again.
class TalvoriAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    explicit TalvoriAudioProcessorEditor (TalvoriAudioProcessor&);
    ~TalvoriAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The host's display scale (VST3 and LV2 alike). A factor that is not a number or lies
    // outside HostLimits' range is ignored: the window keeps its size rather than asking the
    // host for an empty, negative or enormous one.
    void setScaleFactor (float newScale) override;

    // Where the console group and its member count are shown, in the clear sky right of the
    // channel list; nothing is drawn there for an instance in no group.
    static juce::Rectangle<int> groupBadgeBounds() { return { 496, 100, 78, 38 }; }

    // Where "ALIGNED" shows that the aligned mix is on, under the mix knob's lettering; nothing
    // is drawn there while it is off.
    static juce::Rectangle<int> alignedMixBadgeBounds() { return { 683, 376, 64, 18 }; }

private:
    void initializeControls();
    // The console group's submenu at the end of the channel list's menu, as it is now.
    juce::PopupMenu groupMenu();
    void timerCallback() override;
    void paintGroupBadge (juce::Graphics&);
    void paintAlignedMixBadge (juce::Graphics&);
    static void paintBadgeBox (juce::Graphics&, juce::Rectangle<int> area);

    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

    // Members are destroyed in reverse order: each attachment must go before the control it listens
    // to, and the list before the look-and-feel it points to. Keep that when reordering.
    DropdownLookAndFeel dropdownLookAndFeel;
    morvelle::ChannelList channelBox { juce::String() };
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
    TalvoriAudioProcessor& audioProcessor;

    // What the badge shows: the group, how many instances are in it, and for a while after
    // "next free pair" found none, that no pair is free.
    struct GroupView
    {
        int group = 0;
        int members = 0;
        bool noFreePair = false;
        bool operator== (const GroupView&) const = default;
    };
    GroupView shownGroup;
    bool shownAlignedMix = false;
    juce::uint32 noFreePairUntil = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TalvoriAudioProcessorEditor)
};
