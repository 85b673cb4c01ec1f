// The aligned mix in the processor, as a host drives it: what it changes and what it leaves
// byte for byte, how it fades in and out, and how it rides on the saved state.
#include "FramedState.h"
#include "GoldenScenarios.h"
#include "Parameters.h"
#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace morvelle
{

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;

    // A 1 kHz sine at -6 dBFS on both channels, the right a quarter turn ahead.
    juce::AudioBuffer<float> tone (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < numSamples; ++n)
                buffer.setSample (c, n, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * n / rate + c * 1.5707963));
        return buffer;
    }

    // `input` through a processor in blocks of 64; `beforeBlock (processor, block)` runs first.
    juce::AudioBuffer<float> render (const juce::AudioBuffer<float>& input, float oversample, float mix, bool aligned,
                                     const std::function<void (TalvoriAudioProcessor&, int)>& beforeBlock = {})
    {
        TalvoriAudioProcessor processor;
        setParameter (processor, oversampleID, oversample);
        setParameter (processor, mixID, mix);
        setParameter (processor, noiseID, 0.0f);
        processor.setAlignedMix (aligned);
        processor.prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> output (input);
        for (int start = 0, block = 0; start < input.getNumSamples(); start += blockSize, ++block)
        {
            if (beforeBlock)
                beforeBlock (processor, block);

            juce::AudioBuffer<float> chunk (output.getArrayOfWritePointers(), 2, start, blockSize);
            processBlock (processor, chunk);
            EXPECT_EQ (processor.getLatencySamples(), 0);
        }
        return output;
    }

    bool sameBytes (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    // The largest second difference from sample `from` on: a click stands out of a 1 kHz
    // sine's own (0.017 of its amplitude at 48 kHz) by far.
    float roughness (const juce::AudioBuffer<float>& buffer, int from, int to)
    {
        float largest = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* x = buffer.getReadPointer (c);
            for (int n = std::max (from, 2); n < to; ++n)
                largest = std::max (largest, std::abs (x[n] - 2.0f * x[n - 1] + x[n - 2]));
        }
        return largest;
    }
}

// With no oversampling the aligned dry copy is the input itself, and fully wet there is no
// dry copy to hear: both give the bytes of the mix as it always was.
TEST (AlignedMix, ChangesNothingWithoutOversamplingOrWithoutDry)
{
    const auto input = tone (40 * blockSize);

    for (const auto& [oversample, mix] : { std::pair { 0.0f, 50.0f }, { 0.0f, 0.0f }, { 4.0f, 100.0f }, { 1.0f, 100.0f } })
    {
        SCOPED_TRACE (juce::String (oversample) + ", mix " + juce::String (mix));
        EXPECT_TRUE (sameBytes (render (input, oversample, mix, true), render (input, oversample, mix, false)));
    }

    // Where there is a dry copy to align, it is changed.
    EXPECT_FALSE (sameBytes (render (input, 4.0f, 50.0f, true), render (input, 4.0f, 50.0f, false)));
}

// Mix 0 plays the dry copy alone: turned on and off while playing at 16x, it moves to the
// late copy and back over a fade, with no step, and ends on the input's own bytes.
TEST (AlignedMix, TurningItOnOrOffWhilePlayingFadesWithoutAClick)
{
    const auto input = tone (120 * blockSize);
    const auto sineOwn = roughness (input, 0, input.getNumSamples());
    constexpr int onAt = 20, offAt = 70;

    const auto toggled = render (input, 4.0f, 0.0f, false, [] (auto& processor, int block)
    {
        if (block == onAt || block == offAt)
            processor.setAlignedMix (block == onAt);
    });
    const auto alwaysOn = render (input, 4.0f, 0.0f, true);

    EXPECT_LE (roughness (toggled, 0, toggled.getNumSamples()), 1.15f * sineOwn);

    // Before: the input. Once faded in and settled: the aligned copy. Faded out: the input again.
    const auto fade = AlignedDry::warmUpSamples + juce::roundToInt (AlignedDry::fadeSeconds * rate);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < toggled.getNumSamples(); ++n)
        {
            const auto where = "channel " + std::to_string (c) + ", sample " + std::to_string (n);

            if (n < onAt * blockSize || n >= offAt * blockSize + fade)
            {
                ASSERT_EQ (toggled.getSample (c, n), input.getSample (c, n)) << where;
            }
            else if (n >= onAt * blockSize + fade + 1000 && n < offAt * blockSize)
            {
                ASSERT_NEAR (toggled.getSample (c, n), alwaysOn.getSample (c, n), 1.0e-6f) << where;
            }
        }

    // A step to the late copy, as it would be without the fade, is far rougher than the sine.
    float step = 0.0f;
    for (int n = 1000; n < 2000; ++n)
        step = std::max (step, std::abs (alwaysOn.getSample (0, n) - input.getSample (0, n)));
    EXPECT_GT (step, 20.0f * sineOwn);
}

// Half wet, the oversampling changed while playing: with the aligned mix on, each change is
// no rougher than with it off, where only the wet copy changes.
TEST (AlignedMix, AFactorChangeClicksNoMoreThanWithItOff)
{
    const auto input = tone (100 * blockSize);
    const std::pair<int, float> changes[] = { { 20, 4.0f }, { 40, 2.0f }, { 60, 0.0f }, { 80, 3.0f } };
    const auto changing = [&] (auto& processor, int block)
    {
        for (const auto& [at, oversample] : changes)
            if (block == at)
                setParameter (processor, oversampleID, oversample);
    };

    const auto on = render (input, 1.0f, 50.0f, true, changing);
    const auto off = render (input, 1.0f, 50.0f, false, changing);

    for (const auto& [at, oversample] : changes)
    {
        SCOPED_TRACE ("to " + juce::String (oversample) + " at block " + juce::String (at));
        const auto from = at * blockSize - 2, to = (at + 8) * blockSize;
        EXPECT_LE (roughness (on, from, to), 1.02f * roughness (off, from, to));
    }
}

TEST (AlignedMix, NonFiniteInputDoesNotPoisonTheAlignedCopy)
{
    for (const float oversample : { 1.0f, 2.0f, 3.0f, 4.0f })
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (juce::String (oversample) + " " + juce::String (bad));
            const auto output = render (tone (8 * blockSize), oversample, 0.0f, true, [bad] (auto&, int) {});
            auto poisoned = tone (8 * blockSize);
            poisoned.setSample (1, 3 * blockSize + 5, bad);
            const auto recovered = render (poisoned, oversample, 0.0f, true);
            EXPECT_TRUE (allFinite (output));

            for (int c = 0; c < 2; ++c)
                EXPECT_TRUE (std::isfinite (recovered.getSample (c, 5 * blockSize))) << "channel " << c;
        }
}

// Saved as an attribute of the state's root only while on, so that every other state keeps
// its bytes; restoring a state without it turns it off, and only "1" turns it on.
TEST (AlignedMix, RidesOnTheStateOnlyWhileOn)
{
    const auto stateOf = [] (TalvoriAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    };
    const auto textOf = [] (const juce::MemoryBlock& block)
    { return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9); };
    const auto restore = [] (TalvoriAudioProcessor& processor, const juce::MemoryBlock& block)
    { processor.setStateInformation (block.getData(), (int) block.getSize()); };

    TalvoriAudioProcessor fresh, aligned, restored;
    const auto freshBytes = stateOf (fresh);
    EXPECT_FALSE (fresh.isAlignedMix());

    aligned.setAlignedMix (true);
    aligned.getConsoleGroup().choose (3);
    const auto alignedBytes = stateOf (aligned);
    EXPECT_TRUE (textOf (alignedBytes).startsWith (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS group="3" alignedMix="1"><PARAM id="channel")"))
        << textOf (alignedBytes);

    // A console group does not share it.
    fresh.getConsoleGroup().choose (3);
    EXPECT_FALSE (fresh.isAlignedMix());
    aligned.setAlignedMix (false);
    aligned.setAlignedMix (true);
    EXPECT_FALSE (fresh.isAlignedMix());
    fresh.getConsoleGroup().choose (0);

    // Off again: the bytes of a fresh instance.
    aligned.getConsoleGroup().choose (0);
    aligned.setAlignedMix (false);
    EXPECT_EQ (stateOf (aligned), freshBytes);

    restore (restored, alignedBytes);
    EXPECT_TRUE (restored.isAlignedMix());
    EXPECT_EQ (stateOf (restored), alignedBytes);
    restored.getConsoleGroup().choose (0);

    restore (restored, freshBytes);
    EXPECT_FALSE (restored.isAlignedMix());

    for (const auto* text : { "1", "0", "true", "01", " 1", "" })
    {
        SCOPED_TRACE (text);
        restore (restored, framedState (R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS alignedMix=")" + std::string (text)
                                        + R"("><PARAM id="drive" value="2.0"/></PARAMETERS>)"));
        EXPECT_EQ (restored.isAlignedMix(), std::string_view (text) == "1");
        EXPECT_EQ (textOf (stateOf (restored)).contains ("alignedMix"), restored.isAlignedMix());
        EXPECT_EQ (restored.getValueTreeState().getRawParameterValue (driveID)->load(), 2.0f);
    }
}

} // namespace morvelle
