/*
 * Tests the editor's controls against the fixed layout tables in the shared test support. Each
 * fixture test opens an editor on its own processor, finds controls by type and exact bounds, and
 * drives them directly or through built mouse events, while ParameterSpy counts what the parameter
 * reports to its listeners. Writes from the host side go through setParameter and reach the
 * controls only after dispatchMessages runs the queued updates, so tests pump the message loop
 * between the two directions. The dropdown look-and-feel is also tested on its own with a bare
 * ComboBox.
 */
#include "EditorTestSupport.h"

namespace morvelle
{

// The editor's controls: where they sit, how they look, and that each one is bound to its parameter
// in both directions.

namespace
{
    using namespace editor_test;

    // Counts what a host would see of a parameter: value changes and gesture brackets.
    struct ParameterSpy : juce::AudioProcessorParameter::Listener
    {
        // The spy registers in its constructor and unregisters in its destructor, so it must not
        // outlive the parameter it watches.
        explicit ParameterSpy (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~ParameterSpy() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        // Begins and ends are counted separately, so one whole gesture shows as one start and one
        // end.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? gestureStarts : gestureEnds); }

        juce::AudioProcessorParameter& parameter;
        int changes = 0, gestureStarts = 0, gestureEnds = 0;
    };

    // Builds a left-button event at the component's centre, with that component as both target and
    // originator and the press time equal to the event time, so it reads as a click without a
    // drag; passing 2 for numberOfClicks makes it a double-click.
    juce::MouseEvent clickOn (juce::Component& component, int numberOfClicks)
    {
        const auto centre = component.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 centre,
                 juce::ModifierKeys::leftButtonModifier,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &component,
                 &component,
                 now,
                 centre,
                 now,
                 numberOfClicks,
                 false };
    }

    //==============================================================================
    TEST (DropdownLookAndFeel, InsetsTheTextTwelvePixelsWithAFontCappedAtSixteen)
    {
        DropdownLookAndFeel lookAndFeel;
        juce::ComboBox box;
        box.setLookAndFeel (&lookAndFeel);
        // The box's own Label child is where the look-and-feel's layout shows up.
        auto* label = findChild<juce::Label> (box);
        ASSERT_NE (label, nullptr);

        struct Case
        {
            int width, height;
            juce::Rectangle<int> labelBounds;
            float fontHeight;
        };

        // One box resized through all cases: the layout must follow every resize, not only the first.
        for (const auto& c : { Case { 160, 54, { 12, 1, 130, 52 }, 16.0f },
                               Case { 100, 10, { 12, 1, 70, 8 }, 8.5f },
                               Case { 200, 18, { 12, 1, 170, 16 }, 15.3f },
                               Case { 160, 54, { 12, 1, 130, 52 }, 16.0f } })
        {
            SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
            // The expected bounds keep a 12-pixel left inset and a 1-pixel top inset, with width
            // minus 30 and height minus 2; for example, 160x54 gives (12, 1, 130, 52). The
            // expected font heights are 0.85 of the box height capped at 16: a height of 10 gives
            // 8.5, 18 gives 15.3, and 54 gives 45.9, capped to 16.
            box.setSize (c.width, c.height);
            EXPECT_EQ (label->getBounds(), c.labelBounds);
            EXPECT_FLOAT_EQ (label->getFont().getHeight(), c.fontHeight);
        }

        // Detaches the box before the local look-and-feel is destroyed.
        box.setLookAndFeel (nullptr);
    }

    TEST (DropdownLookAndFeel, ColoursTheBoxBlackOnWhiteButLeavesThePopupMenuAlone)
    {
        DropdownLookAndFeel lookAndFeel;
        // Only these four combo-box colours differ from the defaults.
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xffffffff));
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff000000));
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::textColourId), juce::Colour (0xff000000));
        EXPECT_EQ (lookAndFeel.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xff000000));

        juce::LookAndFeel_V4 plain;

        // Popup menu colours must equal those of a plain LookAndFeel_V4, so the menu keeps the
        // default look.
        for (const auto id : { juce::PopupMenu::backgroundColourId,
                               juce::PopupMenu::textColourId,
                               juce::PopupMenu::highlightedBackgroundColourId,
                               juce::PopupMenu::highlightedTextColourId })
            EXPECT_EQ (lookAndFeel.findColour (id), plain.findColour (id)) << "popup colour " << id;
    }

    //==============================================================================
    using EditorControls = EditorFixture;

    TEST_F (EditorControls, HaveFixedPlacesWithEachKnobCentredOnItsDisc)
    {
        auto& view = openEditor();
        // 800x400 is half of the 1600x800 faceplate picture, which is the factor the disc table
        // relies on.
        EXPECT_EQ (view.getWidth(), 800);
        EXPECT_EQ (view.getHeight(), 400);
        EXPECT_FALSE (editor->isResizable());
        // Six knobs plus the channel list.
        EXPECT_EQ (view.getNumChildComponents(), 7);

        const auto checkPlaces = [&]
        {
            EXPECT_NE (findChannelBox (view), nullptr);

            for (const auto& knob : knobs)
            {
                SCOPED_TRACE (knob.parameterID);
                auto* slider = findKnob (view, knob.parameterID);
                ASSERT_NE (slider, nullptr);
                EXPECT_EQ (slider->getSliderStyle(), juce::Slider::RotaryVerticalDrag);

                // The layout's slider bounds are relative to the slider, so adding the slider's
                // position gives editor coordinates; for example, drive's (52, 82, 170, 150)
                // centres at (137, 157), within a pixel of its disc at (136.75, 156.75).
                const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
                const auto knobArea = layout.sliderBounds + slider->getPosition();
                EXPECT_EQ (knobArea, knob.knobArea);
                EXPECT_NEAR (knobArea.toFloat().getCentreX(), knob.disc.x, 1.0f);
                EXPECT_NEAR (knobArea.toFloat().getCentreY(), knob.disc.y, 1.0f);

                // An 80x20 text box centred along the top edge.
                EXPECT_EQ (layout.textBoxBounds, juce::Rectangle<int> (80, 20).withCentre ({ knob.bounds.getWidth() / 2, 10 }));
            }
        };

        checkPlaces();

        // Nothing is laid out relative to the window: a host that resizes it anyway moves no control.
        view.setSize (1000, 600);
        checkPlaces();
    }

    TEST_F (EditorControls, ChannelListOffersEveryPairAndOpensOnTheCurrentOne)
    {
        // Raw value 17 is the eighteenth pair. Item IDs are the raw value plus one, and pair n
        // shows channels 2n + 1 and 2n + 2, so 17 reads "35 | 36".
        setParameter (processor, channelID, 17.0f);
        // The spy is attached only after the value is set, so it counts just what the editor does.
        ParameterSpy spy (*processor.getValueTreeState().getParameter (channelID));

        auto* box = findChannelBox (openEditor());
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getSelectedId(), 18);
        EXPECT_EQ (box->getText(), "35 | 36");

        // 36 pairs cover 72 channels, with IDs 1 to 36.
        ASSERT_EQ (box->getNumItems(), 36);
        for (int index = 0; index < 36; ++index)
            EXPECT_EQ (box->getItemId (index), index + 1);
        EXPECT_EQ (box->getItemText (0), "1 | 2");
        EXPECT_EQ (box->getItemText (9), "19 | 20 ");
        EXPECT_EQ (box->getItemText (35), "71 | 72");

        // The preselection's own change notification arrives later and must not reach the host.
        dispatchMessages();
        EXPECT_EQ (spy.changes, 0);
        EXPECT_EQ (spy.gestureStarts, 0);
        EXPECT_EQ (rawValue (processor, channelID), 17.0f);
    }

    TEST_F (EditorControls, ChoosingAPairIsOneGestureAndRechoosingItSendsNothing)
    {
        setParameter (processor, channelID, 17.0f);
        auto* box = findChannelBox (openEditor());
        ASSERT_NE (box, nullptr);
        // Flushes the editor's own opening updates before the spy starts counting.
        dispatchMessages();
        ParameterSpy spy (*processor.getValueTreeState().getParameter (channelID));

        // ID 1 maps back to raw value 0, which is written inside one begin/end gesture.
        box->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (rawValue (processor, channelID), 0.0f);
        EXPECT_EQ (spy.changes, 1);
        EXPECT_EQ (spy.gestureStarts, 1);
        EXPECT_EQ (spy.gestureEnds, 1);

        // Reselecting the current ID changes nothing, so no value or gesture reaches the
        // parameter.
        box->setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (spy.changes, 1);
        EXPECT_EQ (spy.gestureStarts, 1);

        // And the other way: the host's choice shows in the list.
        setParameter (processor, channelID, 9.0f);
        dispatchMessages();
        EXPECT_EQ (box->getSelectedId(), 10);
        EXPECT_EQ (box->getText(), "19 | 20 ");
    }

    TEST_F (EditorControls, KnobTextBoxesShowParameterTextWithSuffixAndAcceptTypedValues)
    {
        struct Case
        {
            const juce::String& id;
            const char* shownAtDefault;
            const char* typed;
            float expectedValue;
            const char* shownAfter;
        };

        // Choice parameters take their index as the raw value, so typed "W" stores 3 and "16x"
        // stores 4. The output and mix rows type bare numbers to check that the suffix is
        // optional.
        const Case cases[] = {
            { driveID, "0.00 dB", "6.5 dB", 6.5f, "6.50 dB" },
            { typeID, "S", "W", 3.0f, "W" },
            { noiseID, "0.00 %", "42 %", 42.0f, "42.00 %" },
            { outputID, "0.00 dB", "-12.5", -12.5f, "-12.50 dB" },
            { oversampleID, "OFF", "16x", 4.0f, "16x" },
            { mixID, "100.00 %", "55", 55.0f, "55.00 %" },
        };

        // A click only reaches a text box inside a window that is really on screen.
        ASSERT_TRUE (hasDisplay()) << "run under xvfb-run";
        auto& view = openEditor();
        view.addToDesktop (0);
        view.setVisible (true);
        dispatchMessages();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.id);
            auto* slider = findKnob (view, c.id);
            ASSERT_NE (slider, nullptr);
            auto* textBox = textBoxOf (*slider);
            ASSERT_NE (textBox, nullptr);
            EXPECT_EQ (textBox->getText(), c.shownAtDefault);

            // Typing as a user does: click the box, replace its text, press return.
            static_cast<juce::Component*> (textBox)->mouseUp (clickOn (*textBox, 1));
            auto* typing = textBox->getCurrentTextEditor();
            ASSERT_NE (typing, nullptr) << "the text box does not open for editing";
            typing->setText (c.typed);
            typing->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            // Gives the text editor's dismissal and the value write time to run before the checks.
            dispatchMessages (10);
            EXPECT_EQ (textBox->getCurrentTextEditor(), nullptr);

            EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.expectedValue);
            EXPECT_EQ (textBox->getText(), c.shownAfter);
        }
    }

    TEST_F (EditorControls, DoubleClickReturnsEachKnobToItsDefault)
    {
        struct Case
        {
            const juce::String& id;
            float moved, byDefault;
        };

        auto& view = openEditor();

        for (const auto& c : { Case { driveID, 9.0f, 0.0f },
                               Case { typeID, 2.0f, 0.0f },
                               Case { noiseID, 25.0f, 0.0f },
                               Case { outputID, -18.0f, 0.0f },
                               Case { oversampleID, 3.0f, 0.0f },
                               Case { mixID, 40.0f, 100.0f } })
        {
            SCOPED_TRACE (c.id);
            // The attachment updates the slider asynchronously, so messages must run before its
            // value is read.
            setParameter (processor, c.id, c.moved);
            dispatchMessages (10);

            auto* slider = findKnob (view, c.id);
            ASSERT_NE (slider, nullptr);
            EXPECT_FLOAT_EQ ((float) slider->getValue(), c.moved);

            // A double-click sends each knob to its default: 100 for mix and 0 for the others.
            slider->mouseDoubleClick (clickOn (*slider, 2));
            EXPECT_FLOAT_EQ (rawValue (processor, c.id), c.byDefault);
        }
    }

    TEST_F (EditorControls, ReopenedEditorShowsEveryValueFromTheParameterTree)
    {
        struct Setting
        {
            const juce::String& id;
            float fromHost, fromEditor;
        };

        const Setting settings[] = {
            { driveID, 7.5f, 3.25f },   { typeID, 2.0f, 4.0f },       { noiseID, 33.3f, 12.0f },
            { outputID, -20.0f, -6.5f }, { oversampleID, 3.0f, 1.0f }, { mixID, 61.25f, 80.0f },
        };

        for (const auto& s : settings)
            setParameter (processor, s.id, s.fromHost);
        // Raw channel value 23 must open as list ID 24.
        setParameter (processor, channelID, 23.0f);

        {
            // The view reference lives only in this block because closeEditor destroys the editor
            // it refers to.
            auto& view = openEditor();
            ASSERT_NE (findChannelBox (view), nullptr);
            EXPECT_EQ (findChannelBox (view)->getSelectedId(), 24);

            for (const auto& s : settings)
            {
                auto* slider = findKnob (view, s.id);
                ASSERT_NE (slider, nullptr);
                EXPECT_FLOAT_EQ ((float) slider->getValue(), s.fromHost) << s.id;
                // Synchronous notification writes the value to the parameter at once, before the
                // editor closes.
                slider->setValue (s.fromEditor, juce::sendNotificationSync);
            }

            // ID 5 stores raw value 4.
            findChannelBox (view)->setSelectedId (5, juce::sendNotificationSync);
            closeEditor();
        }

        for (const auto& s : settings)
            EXPECT_FLOAT_EQ (rawValue (processor, s.id), s.fromEditor) << s.id;
        EXPECT_EQ (rawValue (processor, channelID), 4.0f);

        // A second editor is built from the parameter tree alone, so it must show the values the
        // first editor left. Each text box must also match the slider's own formatting of its
        // value.
        auto& view = openEditor();
        ASSERT_NE (findChannelBox (view), nullptr);
        EXPECT_EQ (findChannelBox (view)->getSelectedId(), 5);

        for (const auto& s : settings)
        {
            auto* slider = findKnob (view, s.id);
            ASSERT_NE (slider, nullptr);
            EXPECT_FLOAT_EQ ((float) slider->getValue(), s.fromEditor) << s.id;
            EXPECT_EQ (textBoxOf (*slider)->getText(), slider->getTextFromValue (s.fromEditor)) << s.id;
        }
    }

    TEST_F (EditorControls, OnlyTheChannelListUsesTheDropdownLookAndKnobsShowJustTheirThumb)
    {
        auto& view = openEditor();
        auto* box = findChannelBox (view);
        ASSERT_NE (box, nullptr);
        // Only the channel list carries the dropdown look-and-feel; the knobs are checked below to
        // use the shared default.
        EXPECT_NE (dynamic_cast<DropdownLookAndFeel*> (&box->getLookAndFeel()), nullptr);
        EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));

        auto* boxLabel = findChild<juce::Label> (*box);
        ASSERT_NE (boxLabel, nullptr);
        // This matches the 160x54 case of the dropdown test, since the list has that size.
        EXPECT_EQ (boxLabel->getBounds(), juce::Rectangle<int> (12, 1, 130, 52));
        EXPECT_FLOAT_EQ (boxLabel->getFont().getHeight(), 16.0f);

        // The slider colours are set on the process-wide default look-and-feel, which the knobs use.
        auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ (shared.findColour (juce::Slider::thumbColourId), juce::Colour (0xffffffff));
        // Outline and fill have zero alpha, so of the rotary parts only the white thumb shows.
        EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x00ffffff));
        EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0x00ffffff));

        for (const auto& knob : knobs)
        {
            auto* slider = findKnob (view, knob.parameterID);
            ASSERT_NE (slider, nullptr);
            EXPECT_EQ (&slider->getLookAndFeel(), &shared) << knob.parameterID;
            // Each knob's text box outline is transparent too.
            EXPECT_EQ (slider->findColour (juce::Slider::textBoxOutlineColourId), juce::Colour (0x00ffffff));
        }
    }
}

} // namespace morvelle
