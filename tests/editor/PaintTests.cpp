#include "EditorTestSupport.h"

#include <thread>

namespace morvelle
{

// What the editor shows: the faceplate of the console type in force, stretched over the whole window,
// with the controls over it.

namespace
{
    using namespace editor_test;

    // Directions in which a disc's ring is looked for. Straight up is left out: the large knobs' text
    // boxes overlap the top of their discs.
    constexpr float ringAngles[] = { 0.0f, 0.785f, 1.571f, 2.356f, 3.142f };

    void expectFaceplateOfType (const juce::Image& image, const ConsoleType& type)
    {
        SCOPED_TRACE (type.picture);
        ASSERT_EQ (image.getWidth(), 800);
        ASSERT_EQ (image.getHeight(), 400);

        for (const auto& disc : discs)
        {
            SCOPED_TRACE (juce::String (disc.x) + ", " + juce::String (disc.y));
            const auto centre = pixelAt (image, disc.x, disc.y);
            EXPECT_TRUE (isNear (centre, type.discColour(), 3)) << centre.toString();

            for (const auto angle : ringAngles)
            {
                const auto rim = whitestOnRim (image, disc, angle);
                EXPECT_TRUE (isRingWhite (rim)) << "angle " << angle << ": " << rim.toString();
            }
        }
    }

    // Counts its paints. Put where no control lies, it is painted again only when the whole editor is.
    struct PaintProbe : juce::Component
    {
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };

    //==============================================================================
    using EditorPainting = EditorFixture;

    TEST_F (EditorPainting, EachConsoleTypeShowsItsOwnFaceplateInTheOpenWindow)
    {
        auto& view = openEditor();
        auto* typeKnob = findKnob (view, typeID);
        ASSERT_NE (typeKnob, nullptr);

        // Teal last, so that every step is a change.
        for (const auto index : { 1, 2, 3, 4, 0 })
        {
            const auto& type = consoleTypes[(size_t) index];
            setParameter (processor, typeID, (float) type.value);
            dispatchMessages (10);

            EXPECT_EQ (typeKnob->getValue(), type.value);
            expectFaceplateOfType (snapshot (view), type);
        }
    }

    TEST_F (EditorPainting, FaceplateAloneFillsTheWindowAtHalfScale)
    {
        auto& view = openEditor();

        for (auto* child : view.getChildren())
            child->setVisible (false);

        const auto image = snapshot (view);
        const auto picture = juce::ImageFileFormat::loadFrom (consoleTypes[0].data, (size_t) consoleTypes[0].size);
        ASSERT_TRUE (picture.isValid());

        // Each editor pixel should be the average of a 2x2 block of the picture: nothing filled before
        // it, nothing drawn over it, no border, no offset.
        const juce::Image::BitmapData shown (image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData source (picture, juce::Image::BitmapData::readOnly);
        int translucent = 0, different = 0, largest = 0;
        juce::Point<int> worst;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = shown.getPixelColour (x, y);
                translucent += pixel.getAlpha() < 250 ? 1 : 0;

                int difference = 0;

                for (const auto channel : { &juce::Colour::getRed, &juce::Colour::getGreen, &juce::Colour::getBlue })
                {
                    const auto sum = (source.getPixelColour (2 * x, 2 * y).*channel)()
                                     + (source.getPixelColour (2 * x + 1, 2 * y).*channel)()
                                     + (source.getPixelColour (2 * x, 2 * y + 1).*channel)()
                                     + (source.getPixelColour (2 * x + 1, 2 * y + 1).*channel)();
                    difference = juce::jmax (difference, std::abs ((pixel.*channel)() - (sum + 2) / 4));
                }

                different += difference > 2 ? 1 : 0;

                if (difference > largest)
                {
                    largest = difference;
                    worst = { x, y };
                }
            }
        }

        // The renderer leaves the last column a hair short of full coverage (253 of 255) when it scales;
        // a gap where a background could show through would be far more transparent than that.
        EXPECT_EQ (translucent, 0) << "pixels less than 250/255 opaque";
        EXPECT_EQ (different, 0) << "largest difference " << largest << " at " << worst.toString();
    }

    TEST_F (EditorPainting, ChannelListSitsInClearSkyAsAWhiteBox)
    {
        auto& view = openEditor();
        auto* box = findChannelBox (view);
        ASSERT_NE (box, nullptr);

        box->setVisible (false);
        const auto withoutList = snapshot (view);
        int notSky = 0;

        for (int y = 72; y < 150; ++y)
            for (int x = 300; x < 500; ++x)
                notSky += isSkyBlue (withoutList.getPixelAt (x, y)) ? 0 : 1;

        EXPECT_EQ (notSky, 0) << "pixels in the list's place that are not plain sky";

        box->setVisible (true);
        const auto withList = snapshot (view);
        EXPECT_TRUE (isNear (withList.getPixelAt (326, 100), juce::Colours::white, 2));
        EXPECT_TRUE (isNear (withList.getPixelAt (470, 138), juce::Colours::white, 2));
        EXPECT_LT (withList.getPixelAt (321, 119).getBrightness(), 0.3f) << "black outline";

        int darkInk = 0;
        for (int x = 333; x < 463; ++x)
            darkInk += withList.getPixelAt (x, 119).getBrightness() < 0.3f ? 1 : 0;
        EXPECT_GT (darkInk, 0) << "black item text across the middle of the box";

        for (const auto point : { juce::Point<int> (310, 119), { 492, 119 }, { 400, 84 }, { 400, 149 } })
            EXPECT_TRUE (isSkyBlue (withList.getPixelAt (point.x, point.y))) << point.toString();
    }

    TEST_F (EditorPainting, TypeAutomationRepaintsTheShownWindow)
    {
        ASSERT_TRUE (hasDisplay()) << "run under xvfb-run";
        auto& view = openEditor();
        view.addToDesktop (0);
        view.setVisible (true);

        // A probe over a corner that no control covers: only a repaint of the whole editor reaches it.
        PaintProbe probe;
        probe.setInterceptsMouseClicks (false, false);
        view.addAndMakeVisible (probe);
        probe.setBounds (0, 0, 8, 8);

        dispatchMessages (300);
        probe.paints = 0;
        dispatchMessages (300);
        ASSERT_EQ (probe.paints, 0) << "the window repaints by itself; the probe proves nothing";

        // Host automation arrives on another thread; the attachment passes it to the message thread.
        std::thread automation ([this] { setParameter (processor, typeID, 3.0f); });
        automation.join();

        for (int waited = 0; waited < 2000 && probe.paints == 0; waited += 20)
            dispatchMessages (20);

        EXPECT_GT (probe.paints, 0);
        EXPECT_EQ (findKnob (view, typeID)->getValue(), 3.0);

        view.removeChildComponent (&probe);
        expectFaceplateOfType (snapshot (view), consoleTypes[3]);
    }

    TEST_F (EditorPainting, LoadedStateShowsItsConsoleTypeOnTheNextPaint)
    {
        juce::MemoryBlock greyState;
        {
            TalvoriAudioProcessor other;
            setParameter (other, typeID, 4.0f);
            other.getStateInformation (greyState);
        }

        auto& view = openEditor();
        expectFaceplateOfType (snapshot (view), consoleTypes[0]);

        processor.setStateInformation (greyState.getData(), (int) greyState.getSize());
        dispatchMessages();

        EXPECT_EQ (findKnob (view, typeID)->getValue(), 4.0);
        expectFaceplateOfType (snapshot (view), consoleTypes[4]);
    }
}

} // namespace morvelle
