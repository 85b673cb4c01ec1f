#include "PluginEditor.h"

#include "Parameters.h"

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
