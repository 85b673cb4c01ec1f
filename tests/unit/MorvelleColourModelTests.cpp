/*
 * Holds the Morvelle colour model against a reference built from JUCE's own filter designs and IIR
 * filters, and checks its tables, stability and processing. Both sides take one channel step and
 * one type step when the curves are designed, and one more channel step when a block is processed.
 * Every test therefore calls updateEQCurves before processColourBlock on model and reference
 * alike, to keep them in step. Each side runs seven biquads in order (a high-pass section, a high
 * shelf and five peak bands), then a trim gain chosen by the channel pair. Other tests cover the
 * double-precision fallback, refused rates, silence, mono input and recovery from non-finite
 * samples.
 */
#include "MorvelleAnalogConsole.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace morvelle
{

namespace
{
    // The colour model with the two smoothed values it follows, stepped as the chain steps them.
    struct Model : Morvelle<float>
    {
        // Public so tests can set ramp lengths and targets directly; each design and each
        // processed block takes steps from them.
        LinearSmoothedValue smoothedChannel, smoothedType;

        void updateEQCurves() noexcept { Morvelle<float>::updateEQCurves (smoothedChannel, smoothedType); }
        void processColourBlock (juce::AudioBuffer<float>& buffer) noexcept { Morvelle<float>::processColourBlock (buffer, smoothedChannel); }
    };
    using Slot = Model::FilterSlot;
    // The order matches each slot's position in FrameworkConsole::filters, since sameCoefficients
    // indexes that array by the slot's value.
    constexpr Slot allSlots[] = { Model::highPass, Model::highShelf, Model::band1, Model::band2,
                                  Model::band3,    Model::band4,     Model::band5 };

    // The colour stage put together from the framework's own allocating designs and filters,
    // step by step as the console is meant to behave, to hold the model against.
    struct FrameworkConsole
    {
        float sampleRate = 44100.0f;
        LinearSmoothedValue channel, type;
        // Indexed as [side][slot]: side 0 is left and side 1 is right, with slots 0 to 6 in the
        // order of allSlots.
        std::array<std::array<juce::dsp::IIR::Filter<float>, 7>, 2> filters;

        void updateEQCurves()
        {
            using namespace juce::dsp;
            // Truncation picks the pair, so a value of 3.89 gives pair 3. Table rows are 2 × pair
            // + side, so pair 35 on the right reads row 71.
            const auto pair = (int) channel.getNextValue();

            for (int side = 0; side < 2; ++side)
            {
                const auto i = 2 * pair + side;
                auto& f = filters[(size_t) side];
                // The order-6 design returns several biquad sections; only the first is kept as
                // the high-pass slot.
                f[0].coefficients = FilterDesign<float>::designIIRHighpassHighOrderButterworthMethod (
                    Model::highPassFrequency[i], sampleRate, 6)[0];
                f[1].coefficients = IIR::Coefficients<float>::makeHighShelf (
                    sampleRate, Model::highShelfFrequency[i], Model::highShelfQ[i], Model::highShelfGain[i]);
            }

            const auto t = (int) type.getNextValue();

            for (int band = 0; band < 5; ++band)
                for (int side = 0; side < 2; ++side)
                {
                    // bandTable is laid out as 30 × band + 10 × field + 5 × side + type, with
                    // frequency, Q and gain 10 apart. For example, band 3, right side, type 2
                    // reads its gain at 60 + 20 + 5 + 2 = 87.
                    const auto i = 30 * band + 5 * side + t;
                    filters[(size_t) side][(size_t) (2 + band)].coefficients =
                        IIR::Coefficients<float>::makePeakFilter (sampleRate, Model::bandTable[i],
                                                                  Model::bandTable[i + 10], Model::bandTable[i + 20]);
                }
        }

        void processColourBlock (juce::AudioBuffer<float>& buffer)
        {
            // A second channel step, so the trim may follow a later pair than the one the filters
            // were designed for this block.
            const auto pair = (int) channel.getNextValue();

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                // Even channels use side 0 and odd ones side 1, so a mono buffer runs the left
                // filters and trim.
                const auto side = c % 2;
                const auto gain = juce::Decibels::decibelsToGain (Model::channelTrimDb[2 * pair + side]);
                auto* x = buffer.getWritePointer (c);

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    auto y = x[i];
                    for (auto& filter : filters[(size_t) side])
                        y = filter.processSample (y);
                    // The trim is applied after all seven filters, sample by sample.
                    x[i] = y * gain;
                }
            }
        }
    };

    // With no ramp length the targets jump, so the design uses exactly this pair and type;
    // resetFilters clears the filter state before it.
    void select (Model& model, double rate, int pair, int type)
    {
        model.setSampleRate (rate);
        model.smoothedChannel.setTargetValue ((float) pair);
        model.smoothedType.setTargetValue ((float) type);
        model.resetFilters();
        model.updateEQCurves();
    }

    // Sets the same rate and targets and designs once; no filter state is cleared here.
    void select (FrameworkConsole& console, double rate, int pair, int type)
    {
        console.sampleRate = (float) rate;
        console.channel.setTargetValue ((float) pair);
        console.type.setTargetValue ((float) type);
        console.updateEQCurves();
    }

    ::testing::AssertionResult sameCoefficients (const Model& model, const FrameworkConsole& console)
    {
        for (int side = 0; side < 2; ++side)
            for (auto slot : allSlots)
            {
                const auto& ours = model.getFilter (side, slot);
                const auto* theirs = console.filters[(size_t) side][(size_t) slot].coefficients->getRawCoefficients();

                // A filter running in double has no float reference here, so any wide slot fails
                // the comparison.
                if (ours.isRunningWide())
                    return ::testing::AssertionFailure() << "side " << side << " filter " << slot << " runs wide";

                // Exact inequality: the coefficients must match bit for bit, not within a
                // tolerance.
                for (size_t k = 0; k < 5; ++k)
                    if (ours.getCoefficients()[k] != theirs[k])
                        return ::testing::AssertionFailure() << "side " << side << " filter " << slot << " coefficient "
                                                             << k << ": " << ours.getCoefficients()[k] << " vs "
                                                             << theirs[k];
            }

        return ::testing::AssertionSuccess();
    }

    // Uniform samples in [-1, 1) from the seeded generator, so each run is repeatable.
    juce::AudioBuffer<float> noise (int channels, int samples, juce::Random& random)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        return buffer;
    }

    // The coefficients a filter actually runs with, in double (exact for the float ones).
    std::array<double, 5> runningCoefficients (const Model::Biquad& filter)
    {
        if (filter.isRunningWide())
            return filter.getWideCoefficients();

        std::array<double, 5> c {};
        for (size_t k = 0; k < 5; ++k)
            c[k] = (double) filter.getCoefficients()[k];
        return c;
    }

    bool polesInside (const std::array<double, 5>& c)
    {
        // This is the stability triangle of the denominator 1 + a1 z^-1 + a2 z^-2, with a1 = c[3]
        // and a2 = c[4]. All three inequalities hold only when both poles lie strictly inside the
        // unit circle.
        return std::abs (c[4]) < 1.0 && 1.0 + c[3] + c[4] > 0.0 && 1.0 - c[3] + c[4] > 0.0;
    }

    double magnitudeAt (const Model::Biquad& filter, double omega)
    {
        const auto c = runningCoefficients (filter);
        // z here is e^(-jω), standing in for z^-1, so the ratio is the response at ω radians per
        // sample: 0 is DC and π is half the rate.
        const auto z = std::polar (1.0, -omega);
        return std::abs ((c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z));
    }
} // namespace

// Rows are 2 × pair + side over 36 pairs, 72 in all, and bandTable holds 150 entries. The last
// four entries show that an index of -1, 72 or 150 reads 0 instead of failing.
TEST (ColourTables, HoldTheConsoleValuesAndReadZeroBeyondTheirEnds)
{
    struct Entry
    {
        float actual, expected;
        const char* what;
    };
    const Entry entries[] = {
        // pair 0, left then right
        { Model::channelTrimDb[0], -0.23f, "trim 0" },
        { Model::highPassFrequency[0], 5.01f, "high-pass 0" },
        { Model::highShelfFrequency[0], 13625.44f, "shelf 0" },
        { Model::highShelfQ[0], 0.68f, "shelf Q 0" },
        { Model::highShelfGain[0], 1.02f, "shelf gain 0" },
        { Model::channelTrimDb[1], -0.07f, "trim 1" },
        { Model::highPassFrequency[1], 15.88f, "high-pass 1" },
        { Model::highShelfFrequency[1], 13213.3f, "shelf 1" },
        { Model::highShelfQ[1], 0.72f, "shelf Q 1" },
        { Model::highShelfGain[1], 1.04f, "shelf gain 1" },
        // pair 35 right
        { Model::channelTrimDb[71], 0.18f, "trim 71" },
        { Model::highPassFrequency[71], 19.09f, "high-pass 71" },
        { Model::highShelfFrequency[71], 14940.63f, "shelf 71" },
        { Model::highShelfQ[71], 0.55f, "shelf Q 71" },
        { Model::highShelfGain[71], 0.95f, "shelf gain 71" },
        // rows in between
        { Model::channelTrimDb[18], -0.29f, "trim 18" },
        { Model::highShelfFrequency[15], 14957.88f, "shelf 15" },
        { Model::highPassFrequency[46], 19.86f, "high-pass 46" },
        { Model::highShelfQ[62], 0.8f, "shelf Q 62" },
        { Model::highShelfGain[50], 1.05f, "shelf gain 50" },
        // bands at 30b + 10k + 5s + t
        { Model::bandTable[0], 90.0f, "band 1 freq L S" },
        { Model::bandTable[30 + 5 + 1], 237.0f, "band 2 freq R N" },
        { Model::bandTable[60 + 10 + 4], 0.75f, "band 3 Q L T" },
        { Model::bandTable[60 + 20 + 5 + 2], 0.92f, "band 3 gain R A" },
        { Model::bandTable[90 + 20 + 0], 1.05f, "band 4 gain L S" },
        { Model::bandTable[90 + 10 + 5 + 3], 0.33f, "band 4 Q R W" },
        { Model::bandTable[120 + 0 + 0], 8899.0f, "band 5 freq L S" },
        { Model::bandTable[120 + 20 + 5 + 4], 1.06f, "band 5 gain R T" },
        // beyond the ends
        { Model::channelTrimDb[72], 0.0f, "trim 72" },
        { Model::highPassFrequency[-1], 0.0f, "high-pass -1" },
        { Model::highShelfGain[72], 0.0f, "shelf gain 72" },
        { Model::bandTable[150], 0.0f, "band 150" },
    };

    for (const auto& e : entries)
        EXPECT_EQ (e.actual, e.expected) << e.what;
}

TEST (ColourDesign, CoefficientsAreTheFrameworkDesignsBitForBit)
{
    // Three rates × 36 pairs × 5 types gives 540 fresh model and reference pairs, each designed
    // once with no ramp.
    for (const auto rate : { 44100.0, 48000.0, 88200.0 })
        for (int pair = 0; pair < 36; ++pair)
            for (int type = 0; type < 5; ++type)
            {
                Model model;
                FrameworkConsole console;
                select (model, rate, pair, type);
                select (console, rate, pair, type);
                EXPECT_TRUE (sameCoefficients (model, console)) << rate << " Hz, pair " << pair << ", type " << type;
            }
}

// Processing through blocks of every size, with pair and type ramps, an empty block and
// rate changes, against the framework's filters: the same samples, bit for bit.
TEST (ColourDesign, ProcessingMatchesTheFrameworkFiltersBitForBit)
{
    Model model;
    FrameworkConsole console;
    juce::Random random (7);

    model.setSampleRate (48000.0);
    console.sampleRate = 48000.0f;
    model.resetFilters();
    model.updateEQCurves();
    console.updateEQCurves();

    // Nine-step ramps on all four values, so pair and type pass through intermediate values while
    // blocks run.
    for (auto* smoothed : { &model.smoothedChannel, &model.smoothedType, &console.channel, &console.type })
        smoothed->restartFromZero (9);

    model.smoothedChannel.setTargetValue (35.0f);
    console.channel.setTargetValue (35.0f);
    model.smoothedType.setTargetValue (4.0f);
    console.type.setTargetValue (4.0f);

    const auto run = [&] (int blocks, const char* stage)
    {
        for (int block = 0; block < blocks; ++block)
        {
            // Every fourth block is empty. The others take 1 + (block × 97) mod 300 samples, so
            // block 1 has 98, block 2 has 195 and block 4 has 89.
            const int size = block % 4 == 3 ? 0 : 1 + (block * 97) % 300;
            auto ours = noise (2, size, random);
            auto theirs = ours;

            // Both sides follow the same order in each block, so their smoothed values take the
            // same steps.
            model.updateEQCurves();
            console.updateEQCurves();
            model.processColourBlock (ours);
            console.processColourBlock (theirs);

            ASSERT_TRUE (sameCoefficients (model, console)) << stage << ", block " << block;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < size; ++i)
                    ASSERT_EQ (ours.getSample (c, i), theirs.getSample (c, i))
                        << stage << ", block " << block << ", channel " << c << ", sample " << i;
        }
    };

    run (14, "48 kHz, rising ramps");
    model.smoothedChannel.setTargetValue (17.0f);
    console.channel.setTargetValue (17.0f);
    run (8, "48 kHz, falling pair");
    // Rates change with no reset, so filter state carries across the redesign on both sides.
    model.setSampleRate (44100.0);
    console.sampleRate = 44100.0f;
    run (4, "44.1 kHz");
    model.setSampleRate (88200.0);
    console.sampleRate = 88200.0f;
    model.smoothedType.setTargetValue (1.0f);
    console.type.setTargetValue (1.0f);
    run (14, "88.2 kHz, falling type");
}

TEST (ColourDesign, ConsoleTypeZeroShapesOnlyWithBandFour)
{
    Model model;
    select (model, 44100.0, 0, 0);

    for (int side = 0; side < 2; ++side)
    {
        for (auto slot : { Model::band1, Model::band2, Model::band3, Model::band5 })
        {
            // Normalised, the numerator equals the denominator: b0 is a0 · (1 / a0), one rounding from 1.
            const auto& c = model.getFilter (side, slot).getCoefficients();
            EXPECT_NEAR (c[0], 1.0f, std::numeric_limits<float>::epsilon()) << side << " " << slot;
            EXPECT_EQ (c[1], c[3]) << side << " " << slot;
            EXPECT_EQ (c[2], c[4]) << side << " " << slot;
        }

        const auto& band4 = model.getFilter (side, Model::band4);
        const auto omega = 2.0 * juce::MathConstants<double>::pi * (side == 0 ? 2820.0 : 2814.0) / 44100.0;
        EXPECT_NEAR (magnitudeAt (band4, omega), 1.05, 1.0e-5) << side;
    }
}

TEST (ColourDesign, UnusableRatesKeepTheLastValidRate)
{
    Model reference;
    select (reference, 48000.0, 4, 2);

    // Zero, a negative rate, NaN and a vanishingly small positive rate are each refused. The
    // design made afterwards must equal one made at 48 kHz.
    for (const auto rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), 1.0e-50 })
    {
        Model model;
        select (model, 48000.0, 4, 2);
        model.setSampleRate (rate);
        EXPECT_EQ (model.sampleRate, 48000.0f) << rate;

        model.updateEQCurves();
        for (int side = 0; side < 2; ++side)
            for (auto slot : allSlots)
                EXPECT_EQ (model.getFilter (side, slot).getCoefficients(),
                           reference.getFilter (side, slot).getCoefficients())
                    << rate << " Hz, side " << side << ", filter " << slot;
    }
}

TEST (ColourSmoothing, RampsPassThroughEveryPairAndTypeOnTheWay)
{
    Model model;
    model.setSampleRate (48000.0);
    model.smoothedChannel.restartFromZero (9);
    model.smoothedType.restartFromZero (9);
    model.smoothedChannel.setTargetValue (35.0f);
    model.smoothedType.setTargetValue (4.0f);

    std::vector<int> filterPairs, trimPairs, types;
    juce::AudioBuffer<float> buffer (2, 64);

    // In block b, updateEQCurves takes channel step 2b + 1 and type step b + 1, and
    // processColourBlock takes channel step 2b + 2. At 35 / 9 ≈ 3.89 a step, block 0 designs pair
    // 3 (3.89) and trims with pair 7 (7.78), and pair 35 is reached at step 9 in block 4. Type
    // moves 4 / 9 ≈ 0.44 a step, which truncates to 0, 0, 1, 1 and so on.
    for (int block = 0; block < 9; ++block)
    {
        buffer.clear();
        model.updateEQCurves();
        filterPairs.push_back (model.getDesignedPair());
        types.push_back (model.getDesignedType());
        model.processColourBlock (buffer);
        trimPairs.push_back (model.getTrimPair());
    }

    // Two channel steps per block (35/9 each), one type step (4/9).
    EXPECT_EQ (filterPairs, (std::vector<int> { 3, 11, 19, 27, 35, 35, 35, 35, 35 }));
    EXPECT_EQ (trimPairs, (std::vector<int> { 7, 15, 23, 31, 35, 35, 35, 35, 35 }));
    EXPECT_EQ (types, (std::vector<int> { 0, 0, 1, 1, 2, 2, 3, 3, 4 }));
}

// Every pair, every type and every rate from 8 to 768 kHz: each filter runs with its poles
// inside the unit circle, and a DC-plus-sine render stays finite with the DC gone.
TEST (ColourStability, EveryPairTypeAndRateStaysFiniteAndRemovesDc)
{
    // Each rate divided by 25 is a whole number of samples, so the measured tail is exactly 1/25
    // s.
    constexpr double rates[] = { 8000,  11025,  16000,  22050,  24000,  44100,  48000,
                                 88200, 96000, 176400, 192000, 352800, 384000, 768000 };
    constexpr float dc = 0.5f;
    // The mean is taken over the last 1/25 s, which holds exactly 39 cycles of the sine at
    // every one of these rates, so only the DC that got through is left in it.
    constexpr double sineHz = 39.0 * 25.0;
    // Running in float, the 5-20 Hz high-pass keeps a small DC bias from its own rounding:
    // up to about 1 % of the DC with the float designs that are kept. Poles on or beyond
    // the circle are caught by the check before the render.
    constexpr double dcTolerance = 1.5e-2;
    const auto pi = juce::MathConstants<double>::pi;

    for (const auto rate : rates)
    {
        for (int pair = 0; pair < 36; ++pair)
        {
            const auto type = pair % 5;
            SCOPED_TRACE (testing::Message() << rate << " Hz, pair " << pair << ", type " << type);

            Model model;
            select (model, rate, pair, type);

            for (int side = 0; side < 2; ++side)
                for (auto slot : allSlots)
                    ASSERT_TRUE (polesInside (runningCoefficients (model.getFilter (side, slot))))
                        << side << " " << slot;

            // At 44.1 kHz this is 22050 samples, with a tail of 1764.
            const auto total = (int) (0.5 * rate); // long enough for the 5 Hz start-up transient to die out
            const auto tail = (int) rate / 25;
            juce::AudioBuffer<float> buffer (2, 512);
            double sums[2] {};
            bool finite = true;

            // Blocks of 512 can run past total, since 22050 is not a multiple of 512. That is why
            // the tail test also bounds the index below total.
            for (int start = 0; start < total; start += buffer.getNumSamples())
            {
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto x = dc + 0.25f * (float) std::sin (2.0 * pi * sineHz * (start + i) / rate);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }

                model.updateEQCurves();
                model.processColourBlock (buffer);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                    {
                        const auto y = buffer.getSample (c, i);
                        finite = finite && std::isfinite (y);
                        if (start + i >= total - tail && start + i < total)
                            sums[c] += y;
                    }
            }

            ASSERT_TRUE (finite);
            // The mean over the tail must be under 1.5 % of the 0.5 DC, that is under 0.0075.
            for (int c = 0; c < 2; ++c)
                EXPECT_LT (std::abs (sums[c] / tail), dcTolerance * dc) << "channel " << c;
        }
    }
}

// Below about 30 kHz the top shelves and band 5 would sit at or above half the rate; held
// under it, they must still be the shelf and the bands they are meant to be.
TEST (ColourStability, LowRatesKeepEveryCurveBelowHalfTheRate)
{
    const auto pi = juce::MathConstants<double>::pi;

    for (const auto rate : { 8000.0, 11025.0, 16000.0, 22050.0, 24000.0 })
    {
        // This is the cap on design frequencies at this rate; a band whose table centre lies
        // higher is measured at the cap instead.
        const auto highest = (double) Model::highestDesignFrequencyRatio * rate;

        for (int pair = 0; pair < 36; ++pair)
        {
            const auto type = pair % 5;
            SCOPED_TRACE (testing::Message() << rate << " Hz, pair " << pair << ", type " << type);
            Model model;
            select (model, rate, pair, type);

            for (int side = 0; side < 2; ++side)
            {
                const auto& shelf = model.getFilter (side, Model::highShelf);
                // The shelf must still give unity at DC and its table gain at half the rate, each
                // within 1e-3.
                EXPECT_NEAR (magnitudeAt (shelf, 0.0), 1.0, 1.0e-3) << side;
                EXPECT_NEAR (magnitudeAt (shelf, pi), Model::highShelfGain[2 * pair + side], 1.0e-3) << side;

                for (int band = 0; band < 5; ++band)
                {
                    const auto index = 30 * band + 5 * side + type;
                    const auto centre = std::min ((double) Model::bandTable[index], highest);
                    // Each band must reach its table gain at its centre, capped where needed, so
                    // holding it under half the rate keeps the peak's height.
                    EXPECT_NEAR (magnitudeAt (model.getFilter (side, allSlots[2 + band]), 2.0 * pi * centre / rate),
                                 Model::bandTable[index + 20], 1.0e-3)
                        << "band " << band + 1 << ", side " << side;
                }
            }
        }
    }
}

TEST (ColourStability, LostPolesRunTheSameDesignInDouble)
{
    // At 192 kHz the float design of the 5.01 Hz section has its poles on or outside the circle.
    Model model;
    select (model, 192000.0, 0, 0);
    const auto& highPass = model.getFilter (0, Model::highPass);
    ASSERT_TRUE (highPass.isRunningWide());

    // The same first section designed in double at 192 kHz is what the wide filter must hold,
    // coefficient for coefficient.
    const auto sections = juce::dsp::FilterDesign<double>::designIIRHighpassHighOrderButterworthMethod (
        (double) Model::highPassFrequency[0], 192000.0, 6);
    const auto* expected = sections[0]->getRawCoefficients();
    for (size_t k = 0; k < 5; ++k)
        EXPECT_EQ (highPass.getWideCoefficients()[k], expected[k]) << k;
}

// Pair changes at a high rate move filters between float and double; their state must
// go with them, or the settled DC of the high-pass comes back as a step.
TEST (ColourStability, PairChangesAcrossPrecisionsAreSeamless)
{
    constexpr double rate = 192000.0;
    const auto pi = juce::MathConstants<double>::pi;

    Model model;
    select (model, rate, 0, 0);
    // 38 steps is the ramp length the processor tests give for 192 kHz, so each pair change passes
    // through many intermediate pairs and their designs.
    model.smoothedChannel.restartFromZero (38);

    juce::AudioBuffer<float> buffer (2, 256);
    int sample = 0;
    float previous[2] {};
    float largestJump = 0.0f;
    int precisionChanges = 0;
    bool wasWide = model.getFilter (0, Model::highPass).isRunningWide();

    const auto render = [&] (double seconds, bool measure)
    {
        // 0.5 s is 96000 samples, or 375 blocks of 256; 0.05 s is 9600 samples, which truncates to
        // 37 blocks.
        for (int block = 0; block < (int) (seconds * rate) / buffer.getNumSamples(); ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
            {
                const auto x = 0.5f + 0.25f * (float) std::sin (2.0 * pi * 100.0 * sample / rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            model.updateEQCurves();
            // Only the left high-pass is watched; a change in its precision between blocks counts
            // as one hand-over.
            const auto isWide = model.getFilter (0, Model::highPass).isRunningWide();
            precisionChanges += isWide != wasWide ? 1 : 0;
            wasWide = isWide;
            model.processColourBlock (buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto y = buffer.getSample (c, i);
                    ASSERT_TRUE (std::isfinite (y));
                    // previous carries across blocks, so a jump at a block boundary, where
                    // hand-overs happen, is measured too.
                    if (measure)
                        largestJump = std::max (largestJump, std::abs (y - previous[c]));
                    previous[c] = y;
                }
        }
    };

    // The unmeasured settling lets the high-pass start-up transient pass before any jumps are
    // counted.
    render (0.5, false); // settle on pair 0
    for (const auto target : { 35.0f, 0.0f, 20.0f, 3.0f })
    {
        model.smoothedChannel.setTargetValue (target);
        render (0.05, true);
    }

    // Without at least one hand-over, the jump check below would show nothing about moving between
    // precisions.
    EXPECT_GT (precisionChanges, 0);
    // The 100 Hz sine moves less than 1e-3 per sample; a float section that leaves its
    // rounding deadband moves a few hundredths; a state lost in the hand-over jumps by about the DC.
    EXPECT_LT (largestJump, 0.1f);
}

TEST (ColourProcessing, SilenceStaysExactlySilent)
{
    Model model;
    select (model, 44100.0, 12, 3);
    juce::Random random (3);

    const auto expectSilentOut = [&] (const char* when)
    {
        juce::AudioBuffer<float> buffer (2, 1024);
        buffer.clear();
        model.updateEQCurves();
        model.processColourBlock (buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << when << ", channel " << c << ", sample " << i;
    };

    expectSilentOut ("fresh");

    auto loud = noise (2, 4096, random);
    model.updateEQCurves();
    model.processColourBlock (loud);
    // The loud noise left state in every filter; reset must clear it so that zeros come out
    // exactly zero again.
    model.resetFilters();
    expectSilentOut ("after a reset");
}

TEST (ColourProcessing, MonoUsesTheLeftFiltersAndTrim)
{
    // Pair 10 differs between its sides in every table (trim -0.01 / 0.27 dB and so on).
    Model mono, stereo;
    // Both models get the same settings and the same samples; only the channel count differs.
    select (mono, 48000.0, 10, 2);
    select (stereo, 48000.0, 10, 2);
    juce::Random random (11);

    for (int block = 0; block < 4; ++block)
    {
        auto single = noise (1, 480, random);
        juce::AudioBuffer<float> both (2, 480);
        both.copyFrom (0, 0, single, 0, 0, 480);
        both.copyFrom (1, 0, single, 0, 0, 480);

        for (auto* model : { &mono, &stereo })
            model->updateEQCurves();
        mono.processColourBlock (single);
        stereo.processColourBlock (both);

        bool sidesDiffer = false;
        for (int i = 0; i < 480; ++i)
        {
            // Mono must match the stereo left channel bit for bit, while at least one right sample
            // must differ.
            ASSERT_EQ (single.getSample (0, i), both.getSample (0, i)) << "block " << block << ", sample " << i;
            sidesDiffer = sidesDiffer || both.getSample (1, i) != both.getSample (0, i);
        }
        EXPECT_TRUE (sidesDiffer) << "block " << block;
    }
}

TEST (ColourProcessing, NonFiniteInputRecoversWithinOneBlock)
{
    Model model, clean;
    select (model, 48000.0, 5, 2);
    select (clean, 48000.0, 5, 2);
    juce::Random random (5);

    auto poisoned = noise (2, 512, random);
    // NaN goes into channel 0 at sample 100 and infinity into channel 1 at sample 50, so every
    // output before sample 50 must stay finite in both channels.
    poisoned.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    poisoned.setSample (1, 50, std::numeric_limits<float>::infinity());
    model.updateEQCurves();
    model.processColourBlock (poisoned);

    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE (std::isfinite (poisoned.getSample (0, i)) && std::isfinite (poisoned.getSample (1, i))) << i;

    // Every filter of both sides was poisoned, so the next block must start from cleared
    // state: exactly what a model that was reset there gives.
    auto next = noise (2, 512, random);
    auto expected = next;
    model.updateEQCurves();
    model.processColourBlock (next);
    // clean has never processed anything, so after the reset its filters start from cleared state
    // with the same design as model.
    clean.resetFilters();
    clean.updateEQCurves();
    clean.processColourBlock (expected);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
        {
            ASSERT_TRUE (std::isfinite (next.getSample (c, i))) << c << " " << i;
            // Bit-for-bit equality shows the poisoned state was cleared within the first block,
            // not merely left to decay.
            ASSERT_EQ (next.getSample (c, i), expected.getSample (c, i)) << c << " " << i;
        }
}

} // namespace morvelle
