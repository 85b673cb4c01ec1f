#include "PluginEditor.h"

#include "Parameters.h"
#include "hosts/HostLimits.h"

#include <BinaryData.h>

#include <iterator>

//==============================================================================
DropdownLookAndFeel::DropdownLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff000000));
}

DropdownLookAndFeel::~DropdownLookAndFeel() = default;

void DropdownLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (12, 1, box.getWidth() - 30, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
juce::PopupMenu morvelle::ChannelList::menuToShow()
{
    auto menu = *getRootMenu();
    const auto selected = getSelectedId();

    for (juce::PopupMenu::MenuItemIterator item (menu, true); item.next();)
        if (item.getItem().itemID != 0)
            item.getItem().isTicked = item.getItem().itemID == selected;

    if (addToMenu != nullptr)
        addToMenu (menu);

    return menu;
}

void morvelle::ChannelList::showPopup()
{
    // As juce::ComboBox shows its menu, except that only a pair's id (always positive) selects:
    // the added items come back as -1 and act by themselves.
    juce::Label* textLabel = nullptr;
    for (auto* child : getChildren())
        if (auto* childLabel = dynamic_cast<juce::Label*> (child))
            textLabel = childLabel;

    if (textLabel == nullptr)
        return juce::ComboBox::showPopup();

    auto menu = menuToShow();
    auto& look = getLookAndFeel();
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (look.getOptionsForComboBoxPopupMenu (*this, *textLabel),
                        [list = SafePointer<ChannelList> (this)] (int result)
                        {
                            if (list == nullptr)
                                return;

                            list->hidePopup();
                            if (result > 0)
                                list->setSelectedId (result);
                        });
}

//==============================================================================
namespace
{
    struct Picture
    {
        const char* data;
        int size;
    };

    // One faceplate per console type, in type order; they differ only in the colour of the knob discs.
    const Picture faceplates[] = {
        { BinaryData::background_teal_png, BinaryData::background_teal_pngSize },
        { BinaryData::background_orange_png, BinaryData::background_orange_pngSize },
        { BinaryData::background_coral_png, BinaryData::background_coral_pngSize },
        { BinaryData::background_blue_png, BinaryData::background_blue_pngSize },
        { BinaryData::background_grey_png, BinaryData::background_grey_pngSize },
    };

    const Picture& faceplateForType (int type)
    {
        return juce::isPositiveAndBelow (type, (int) std::size (faceplates)) ? faceplates[type] : faceplates[0];
    }
}

//==============================================================================
TalvoriAudioProcessorEditor::TalvoriAudioProcessorEditor (TalvoriAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit),
      valueTreeState (processorToEdit.getValueTreeState()),
      audioProcessor (processorToEdit)
{
    initializeControls();
    setSize (800, 400);

    // Other instances join and leave the group without telling this one; a few looks a second
    // keep the count current.
    timerCallback();
    startTimerHz (4);
}

TalvoriAudioProcessorEditor::~TalvoriAudioProcessorEditor() = default;

void TalvoriAudioProcessorEditor::initializeControls()
{
    // The list shows the parameter's own choice texts, so the host's automation lane and the list agree.
    channelBox.addItemList (valueTreeState.getParameter (channelID)->getAllValueStrings(), 1);
    channelBox.setLookAndFeel (&dropdownLookAndFeel);
    addAndMakeVisible (channelBox);
    channelBox.setJustificationType (juce::Justification::centred);

    const auto channelIndex = (int) valueTreeState.getRawParameterValue (channelID)->load();
    channelBox.setSelectedId (channelBox.getItemId (channelIndex));
    channelAttachment = std::make_unique<ComboBoxAttachment> (valueTreeState, channelID, channelBox);

    channelBox.addToMenu = [this] (juce::PopupMenu& menu)
    {
        menu.addSeparator();
        menu.addSubMenu ("Console group", groupMenu());

        // The aligned mix is the instance's own, like its group: no parameter, saved with the state.
        const SafePointer<TalvoriAudioProcessorEditor> editor (this);
        menu.addItem ("Aligned mix", true, audioProcessor.isAlignedMix(), [editor]
                      {
                          if (editor != nullptr)
                          {
                              editor->audioProcessor.setAlignedMix (! editor->audioProcessor.isAlignedMix());
                              editor->timerCallback();
                          }
                      });
    };

    const auto setUpKnob = [this] (juce::Slider& knob,
                                   const juce::String& parameterID,
                                   const juce::String& suffix,
                                   std::unique_ptr<SliderAttachment>& attachment)
    {
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxAbove, false, knob.getTextBoxWidth(), knob.getTextBoxHeight());
        knob.setTextValueSuffix (suffix);
        knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00ffffff));
        addAndMakeVisible (knob);

        // The attachment brings the parameter's range, value texts and default (for double-click).
        attachment = std::make_unique<SliderAttachment> (valueTreeState, parameterID, knob);
    };

    setUpKnob (driveSlider, driveID, " dB", driveAttachment);
    setUpKnob (typeSlider, typeID, {}, typeAttachment);
    setUpKnob (noiseSlider, noiseID, " %", noiseAttachment);
    setUpKnob (outputSlider, outputID, " dB", outputAttachment);
    setUpKnob (oversampleSlider, oversampleID, {}, oversampleAttachment);
    setUpKnob (mixSlider, mixID, " %", mixAttachment);

    // The faceplate colour follows the console type, whether the knob was turned here or automated.
    typeSlider.onValueChange = [this] { repaint(); };

    // The knob bodies are painted in the faceplate: of the default rotary drawing only the white
    // thumb should remain. These colours go on the shared default look-and-feel, as the editor has
    // none of its own, and so reach every slider in the process that draws with it.
    auto& sharedLook = getLookAndFeel();
    sharedLook.setColour (juce::Slider::thumbColourId, juce::Colour (0xffffffff));
    sharedLook.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0x00ffffff));
    sharedLook.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x00ffffff));
}

juce::PopupMenu TalvoriAudioProcessorEditor::groupMenu()
{
    auto& consoleGroup = audioProcessor.getConsoleGroup();
    const auto current = consoleGroup.getGroup();
    const SafePointer<TalvoriAudioProcessorEditor> editor (this);

    // Each action runs after the menu has closed, when the editor may be gone.
    const auto act = [editor] (auto&& action)
    {
        return [editor, action]
        {
            if (editor != nullptr)
            {
                action (*editor);
                editor->timerCallback();
            }
        };
    };

    juce::PopupMenu menu;
    menu.addItem ("No group", true, current == 0, act ([] (auto& e) { e.audioProcessor.getConsoleGroup().choose (0); }));

    for (int number = 1; number <= morvelle::ConsoleGroup::numberOfGroups; ++number)
    {
        const auto members = morvelle::ConsoleGroup::countMembers (number);
        const auto text = "Group " + juce::String (number) + (members > 0 ? " (" + juce::String (members) + ")" : juce::String());
        menu.addItem (text, true, current == number, act ([number] (auto& e) { e.audioProcessor.getConsoleGroup().choose (number); }));
    }

    menu.addSeparator();
    menu.addItem ("Give each member its own pair", current != 0, false,
                  act ([] (auto& e) { e.audioProcessor.getConsoleGroup().spreadChannelPairs(); }));
    menu.addItem ("Move to the next free pair", true, false, act ([] (auto& e)
                  {
                      if (! e.audioProcessor.getConsoleGroup().moveToNextFreePair())
                          e.noFreePairUntil = juce::Time::getMillisecondCounter() + 3000;
                  }));
    return menu;
}

void TalvoriAudioProcessorEditor::timerCallback()
{
    const auto group = audioProcessor.getConsoleGroup().getGroup();
    const GroupView now { group,
                          group != 0 ? morvelle::ConsoleGroup::countMembers (group) : 0,
                          juce::Time::getMillisecondCounter() < noFreePairUntil };

    if (now != shownGroup)
    {
        shownGroup = now;
        repaint (groupBadgeBounds());
    }

    // A restored project can turn it on or off too.
    if (const auto aligned = audioProcessor.isAlignedMix(); aligned != shownAlignedMix)
    {
        shownAlignedMix = aligned;
        repaint (alignedMixBadgeBounds());
    }
}

void TalvoriAudioProcessorEditor::paintBadgeBox (juce::Graphics& g, juce::Rectangle<int> area)
{
    // Drawn as the channel list is: a white box with a black outline, for black ink.
    const auto bounds = area.toFloat();
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (bounds, 3.0f);
    g.setColour (juce::Colours::black);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 3.0f, 1.0f);
}

void TalvoriAudioProcessorEditor::paintAlignedMixBadge (juce::Graphics& g)
{
    if (! shownAlignedMix)
        return;

    paintBadgeBox (g, alignedMixBadgeBounds());
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawFittedText ("ALIGNED", alignedMixBadgeBounds(), juce::Justification::centred, 1);
}

void TalvoriAudioProcessorEditor::paintGroupBadge (juce::Graphics& g)
{
    if (shownGroup.group == 0 && ! shownGroup.noFreePair)
        return;

    paintBadgeBox (g, groupBadgeBounds());
    const auto bounds = groupBadgeBounds().toFloat();

    const auto lines = bounds.reduced (4.0f, 3.0f);
    const auto top = lines.withHeight (lines.getHeight() * 0.55f);
    const auto bottom = lines.withTrimmedTop (top.getHeight());

    const auto topText = shownGroup.group != 0 ? "GROUP " + juce::String (shownGroup.group) : juce::String ("NO GROUP");
    const auto bottomText = shownGroup.noFreePair ? juce::String ("NO FREE PAIR")
                                                  : juce::String (shownGroup.members) + (shownGroup.members == 1 ? " INSTANCE" : " INSTANCES");

    g.setFont (juce::Font (15.0f, juce::Font::bold));
    g.drawFittedText (topText, top.toNearestInt(), juce::Justification::centred, 1);
    g.setFont (juce::Font (10.5f));
    g.drawFittedText (bottomText, bottom.toNearestInt(), juce::Justification::centred, 1);
}

void TalvoriAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto type = (int) valueTreeState.getRawParameterValue (typeID)->load();
    const auto& faceplate = faceplateForType (type);
    const auto image = juce::ImageCache::getFromMemory (faceplate.data, faceplate.size);

    // The pictures are drawn at twice the editor's size, for high-density screens; stretch them onto
    // the whole editor. They are opaque, so nothing needs filling first. An undecodable picture
    // leaves the image invalid, and then nothing is drawn.
    if (image.isValid() && ! g.isClipEmpty())
        g.drawImageTransformed (image,
                                juce::AffineTransform::scale ((float) getWidth() / (float) image.getWidth(),
                                                              (float) getHeight() / (float) image.getHeight()));

    paintGroupBadge (g);
    paintAlignedMixBadge (g);
}

void TalvoriAudioProcessorEditor::setScaleFactor (float newScale)
{
    using namespace morvelle::HostLimits;

    if (newScale >= minimumEditorScale && newScale <= maximumEditorScale)
        AudioProcessorEditor::setScaleFactor (newScale);
}

void TalvoriAudioProcessorEditor::resized()
{
    // Fixed places: each knob's area under its text box is centred on its disc in the faceplate.
    channelBox.setBounds (321, 92, 160, 54);
    driveSlider.setBounds (52, 62, 170, 170);
    typeSlider.setBounds (45, 271, 80, 80);
    noiseSlider.setBounds (149, 271, 80, 80);
    outputSlider.setBounds (578, 62, 170, 170);
    oversampleSlider.setBounds (572, 271, 80, 80);
    mixSlider.setBounds (675, 271, 80, 80);
}
