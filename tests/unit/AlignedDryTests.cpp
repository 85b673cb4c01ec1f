// The aligned dry path against the oversampler it follows: what the oversampler does to a
// signal with nothing between its up and its down pass is what the dry path must do too.
#include "AlignedDry.h"
#include "PolyphaseOversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <cstdio>
#include <random>

namespace morvelle
{

namespace
{
    constexpr size_t length = 4096;

    std::vector<float> noise (size_t numSamples, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> samples (numSamples);
        for (auto& s : samples)
            s = uniform (random);
        return samples;
    }

    // Channel 0 and 1 of `input` through the oversampler with nothing in between, in blocks of 64.
    std::array<std::vector<float>, 2> throughOversampler (size_t exponent, const std::vector<float>& in0, const std::vector<float>& in1)
    {
        PolyphaseOversampler oversampler (2, exponent);
        oversampler.initProcessing (64);
        std::array<std::vector<float>, 2> out { in0, in1 };

        for (size_t start = 0; start < in0.size(); start += 64)
        {
            float* channels[] = { out[0].data() + start, out[1].data() + start };
            juce::dsp::AudioBlock<float> block (channels, 2, std::min<size_t> (64, in0.size() - start));
            oversampler.processSamplesUp (block);
            oversampler.processSamplesDown (block);
        }
        return out;
    }

    std::array<std::vector<float>, 2> throughAlignedDry (size_t exponent, const std::vector<float>& in0, const std::vector<float>& in1)
    {
        AlignedDryFilter filter (exponent);
        std::array<std::vector<float>, 2> out { std::vector<float> (in0.size()), std::vector<float> (in1.size()) };

        for (size_t start = 0; start < in0.size(); start += 64)
        {
            const auto n = std::min<size_t> (64, in0.size() - start);
            filter.process (in0.data() + start, in1.data() + start, out[0].data() + start, out[1].data() + start, n);
        }
        return out;
    }

    std::complex<double> spectrumAt (const std::vector<float>& impulseResponse, double cyclesPerSample)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < impulseResponse.size(); ++n)
            sum += (double) impulseResponse[n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * cyclesPerSample * (double) n);
        return sum;
    }
}

// Up and straight down again through the first stage is a sum of two all-passes at the
// sample rate; the dry path runs the same sections in the same lanes, only in another order.
TEST (AlignedDry, At2xIsTheOversamplerWithNothingBetweenItsPasses)
{
    const auto in0 = noise (length, 1), in1 = noise (length, 2);
    const auto expected = throughOversampler (1, in0, in1);
    const auto aligned = throughAlignedDry (1, in0, in1);

    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < length; ++n)
            ASSERT_NEAR (aligned[c][n], expected[c][n], 2.0e-6f) << "channel " << c << ", sample " << n;
}

// The rounds run as a wave across the block, entering and leaving it at its ends: blocks
// of any length, shorter than the rounds too, give the bits of any other split. (Both runs
// start with one block in common: the first samples leave some sections' states below
// the denormal guard's 1e-8, which it clears at the end of each block, as the
// oversampler's does.)
TEST (AlignedDry, GivesTheSameBitsWhateverTheBlockSizes)
{
    constexpr size_t total = 600, common = 64;
    const auto in0 = noise (total, 3), in1 = noise (total, 4);

    const auto run = [&] (size_t exponent, size_t pieceSize)
    {
        AlignedDryFilter filter (exponent);
        std::array<std::vector<float>, 2> out { std::vector<float> (total), std::vector<float> (total) };
        filter.process (in0.data(), in1.data(), out[0].data(), out[1].data(), common);

        for (size_t start = common; start < total; start += pieceSize)
        {
            const auto n = std::min (pieceSize, total - start);
            filter.process (in0.data() + start, in1.data() + start, out[0].data() + start, out[1].data() + start, n);
        }
        return out;
    };

    for (size_t exponent = 1; exponent <= 4; ++exponent)
    {
        SCOPED_TRACE ("factor " + std::to_string (1 << exponent));
        const auto whole = run (exponent, total);

        for (const size_t pieceSize : { 1, 2, 5, 9, 10, 11, 64 })
        {
            const auto pieces = run (exponent, pieceSize);
            for (size_t c = 0; c < 2; ++c)
                ASSERT_EQ (std::memcmp (pieces[c].data(), whole[c].data(), total * sizeof (float)), 0) << "pieces of " << pieceSize << ", channel " << c;
        }
    }
}

// At every factor the dry path's response follows the oversampler's in the audio band: the
// level within 0.01 dB and the phase within what each design promises, up to 0.45 x rate.
TEST (AlignedDry, FollowsTheOversamplerOfEveryFactorInLevelAndPhase)
{
    const double promisedDegrees[] = { 0.01, 8.4, 3.1, 3.7 };
    std::vector<float> impulse (length, 0.0f);
    impulse[0] = 1.0f;

    for (size_t exponent = 1; exponent <= 4; ++exponent)
    {
        SCOPED_TRACE ("factor " + std::to_string (1 << exponent));
        const auto wet = throughOversampler (exponent, impulse, impulse)[0];
        const auto dry = throughAlignedDry (exponent, impulse, impulse)[0];
        double worstDegrees = 0.0, worstDb = 0.0;

        for (double f = 0.0005; f <= 0.45; f += 0.0005)
        {
            const auto ratio = spectrumAt (dry, f) / spectrumAt (wet, f);
            worstDegrees = std::max (worstDegrees, std::abs (std::arg (ratio)) * 180.0 / juce::MathConstants<double>::pi);
            worstDb = std::max (worstDb, std::abs (20.0 * std::log10 (std::abs (ratio))));
        }

        const auto lowDelay = -std::arg (spectrumAt (wet, 0.0005)) / (juce::MathConstants<double>::twoPi * 0.0005);
        EXPECT_LE (worstDegrees, promisedDegrees[exponent - 1]);
        EXPECT_LE (worstDb, 0.01);
        std::printf ("  %2dx: oversampler's delay at low frequencies %.3f samples; dry path within %.3f degrees and %.5f dB up to 0.45 x rate\n",
                     1 << exponent, lowDelay, worstDegrees, worstDb);
    }
}

} // namespace morvelle
