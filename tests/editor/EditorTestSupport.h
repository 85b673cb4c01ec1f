#pragma once

#include "Parameters.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProcessorDriver.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace morvelle
{

namespace editor_test
{
    // A knob disc of the faceplate, in editor pixels (the pictures have twice these numbers).
    struct Disc
    {
        float x, y, radius;
    };

    inline constexpr std::array<Disc, 6> discs { {
        { 136.75f, 156.75f, 75.0f },
        { 662.75f, 156.75f, 75.0f },
        { 84.75f, 320.25f, 28.0f },
        { 188.25f, 320.25f, 28.0f },
        { 611.25f, 320.25f, 28.0f },
        { 714.75f, 320.25f, 28.0f },
    } };

    struct ConsoleType
    {
        int value;
        const char* picture;
        juce::uint8 r, g, b;
        const char* data;
        int size;

        juce::Colour discColour() const { return juce::Colour (r, g, b); }
    };

    inline const std::array<ConsoleType, 5> consoleTypes { {
        { 0, "teal", 0, 189, 189, BinaryData::background_teal_png, BinaryData::background_teal_pngSize },
        { 1, "orange", 212, 134, 43, BinaryData::background_orange_png, BinaryData::background_orange_pngSize },
        { 2, "coral", 221, 82, 103, BinaryData::background_coral_png, BinaryData::background_coral_pngSize },
        { 3, "blue", 66, 73, 221, BinaryData::background_blue_png, BinaryData::background_blue_pngSize },
        { 4, "grey", 159, 159, 159, BinaryData::background_grey_png, BinaryData::background_grey_pngSize },
    } };

    // Each knob, told apart by where it sits: the editor's members are private.
    struct Knob
    {
        const juce::String& parameterID;
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> knobArea;
        Disc disc;
    };

    inline const std::array<Knob, 6> knobs { {
        { driveID, { 52, 62, 170, 170 }, { 52, 82, 170, 150 }, discs[0] },
        { typeID, { 45, 271, 80, 80 }, { 45, 291, 80, 60 }, discs[2] },
        { noiseID, { 149, 271, 80, 80 }, { 149, 291, 80, 60 }, discs[3] },
        { outputID, { 578, 62, 170, 170 }, { 578, 82, 170, 150 }, discs[1] },
        { oversampleID, { 572, 271, 80, 80 }, { 572, 291, 80, 60 }, discs[4] },
        { mixID, { 675, 271, 80, 80 }, { 675, 291, 80, 60 }, discs[5] },
    } };

    inline const juce::Rectangle<int> channelBoxBounds { 321, 92, 160, 54 };

    template <typename ComponentType>
    ComponentType* findChild (juce::Component& parent, juce::Rectangle<int> bounds = {})
    {
        for (auto* child : parent.getChildren())
            if (auto* found = dynamic_cast<ComponentType*> (child))
                if (bounds.isEmpty() || found->getBounds() == bounds)
                    return found;

        return nullptr;
    }

    inline juce::Slider* findKnob (juce::Component& editor, const juce::String& parameterID)
    {
        for (const auto& knob : knobs)
            if (knob.parameterID == parameterID)
                return findChild<juce::Slider> (editor, knob.bounds);

        return nullptr;
    }

    inline juce::ComboBox* findChannelBox (juce::Component& editor)
    {
        return findChild<juce::ComboBox> (editor, channelBoxBounds);
    }

    // The label a slider shows its value in.
    inline juce::Label* textBoxOf (juce::Slider& slider) { return findChild<juce::Label> (slider); }

    inline float rawValue (TalvoriAudioProcessor& processor, const juce::String& id)
    {
        return processor.getValueTreeState().getRawParameterValue (id)->load();
    }

    // Lets queued work run, such as an attachment's asynchronous update of its control.
    inline void dispatchMessages (int milliseconds = 50)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // Windows on the desktop need an X display; the suite is meant to run under xvfb-run.
    inline bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

    inline juce::Image snapshot (juce::Component& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    inline bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
               && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
               && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
               && actual.getAlpha() == expected.getAlpha();
    }

    inline bool isNearWhite (juce::Colour c)
    {
        return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 230 && c.getAlpha() == 255;
    }

    // The ring is under 1.5 editor pixels wide, so scaling greys it a little; sky, glow and every disc
    // colour stay well below this.
    inline bool isRingWhite (juce::Colour c)
    {
        return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 195 && c.getAlpha() == 255;
    }

    inline bool isSkyBlue (juce::Colour c)
    {
        return c.getBlue() >= c.getRed() + 40 && c.getBlue() >= c.getGreen() && ! isNearWhite (c)
               && c.getAlpha() == 255;
    }

    inline juce::Colour pixelAt (const juce::Image& image, float x, float y)
    {
        return image.getPixelAt ((int) std::floor (x), (int) std::floor (y));
    }

    // The whitest pixel across the rim of a disc in one direction; the ring is thin, so it is looked for
    // across a few pixels rather than at one radius.
    inline juce::Colour whitestOnRim (const juce::Image& image, const Disc& disc, float angle)
    {
        juce::Colour whitest;
        int bestMinimum = -1;

        for (auto offset = -1.0f; offset <= 2.5f; offset += 0.25f)
        {
            const auto radius = disc.radius + offset;
            const auto c = pixelAt (image, disc.x + radius * std::cos (angle), disc.y + radius * std::sin (angle));
            const auto minimum = (int) juce::jmin (c.getRed(), c.getGreen(), c.getBlue());

            if (minimum > bestMinimum)
            {
                bestMinimum = minimum;
                whitest = c;
            }
        }

        return whitest;
    }

    // Opens an editor as a host does, and closes it before the processor goes.
    class EditorFixture : public ::testing::Test
    {
    protected:
        void TearDown() override { closeEditor(); }

        juce::Component& openEditor()
        {
            editor.reset (processor.createEditorIfNeeded());

            if (editor == nullptr)
                throw std::runtime_error ("the processor made no editor");

            return *editor;
        }

        void closeEditor() { editor.reset(); }

        TalvoriAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
}

} // namespace morvelle
