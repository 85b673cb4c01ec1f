// morvelle-render --response run as a user runs it, its table held against the colour
// model's own designed filters plus the chain's small-signal gain. Links the plug-in's
// own code for the model, so the tool's picture is read with that copy of JUCE.
#include "MorvelleAnalogConsole.h"
#include "ResponsePlot.h"
#include "Saturation.h"
#include "ResponseTable.h"
#include "ToolRun.h"

#include <complex>
#include <cstdio>
#include <vector>

namespace morvelle
{

using namespace RenderToolSupport;

namespace
{
    using Model = Morvelle<float>;

    struct Setting
    {
        const char* pairText;
        int pair;
        const char* typeText;
        int type;
        float drive = 0.0f, output = 0.0f, mix = 100.0f, noise = 0.0f;
        double rate = 48000.0;
    };

    // Small-signal slope of the saturation for positive and for negative samples. What a sine
    // keeps of it at its own frequency is the mean of the two (type 1's difference only adds
    // even harmonics); the square and cube terms of types 2 and 4 vanish at a low level.
    double meanSlope (int type)
    {
        const std::pair<double, double> slopes[] = { { 1.0, 1.0 }, { 1.0, 0.6 }, { 0.8, 0.8 }, { 1.0, 1.0 }, { 0.8, 0.8 } };
        const auto [positive, negative] = slopes[type];
        return (double) Saturation::makeup * 0.5 * (positive + negative);
    }

    // The model designed for the setting, every filter of a side evaluated at `frequency`,
    // times the drive, trim, saturation slope, mix with the dry path, and output.
    double designedDb (const Setting& s, int side, double frequency)
    {
        Model model;
        model.setSampleRate (s.rate);
        LinearSmoothedValue channel, type;
        channel.setTargetValue ((float) s.pair);
        type.setTargetValue ((float) s.type);
        model.updateEQCurves (channel, type);

        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / (double) model.sampleRate);
        std::complex<double> filters = 1.0;

        for (int slot = 0; slot < Model::numFilterSlots; ++slot)
        {
            const auto& filter = model.getFilter (side, (Model::FilterSlot) slot);
            std::array<double, 5> c {};

            for (size_t k = 0; k < 5; ++k)
                c[k] = filter.isRunningWide() ? filter.getWideCoefficients()[k] : (double) filter.getCoefficients()[k];

            filters *= (c[0] + c[1] * z + c[2] * z * z) / (1.0 + c[3] * z + c[4] * z * z);
        }

        const auto trim = (double) juce::Decibels::decibelsToGain (Model::channelTrimDb[2 * s.pair + side]);
        const auto wet = (double) juce::Decibels::decibelsToGain (s.drive) * trim * meanSlope (s.type) * filters;
        const auto share = (double) s.mix / 100.0;
        const auto mixed = (1.0 - share) + share * wet;
        return juce::Decibels::gainToDecibels (std::abs (mixed) * (double) juce::Decibels::decibelsToGain (s.output), -300.0);
    }

    juce::StringArray argumentsFor (const Setting& s, const juce::String& file)
    {
        return { "--response",    file,
                 "--rate",        juce::String (juce::roundToInt (s.rate)),
                 "--set",         juce::String ("channel=") + s.pairText,
                 "--set",         juce::String ("type=") + s.typeText,
                 "--set",         "drive=" + juce::String (s.drive),
                 "--set",         "output=" + juce::String (s.output),
                 "--set",         "mix=" + juce::String (s.mix),
                 "--set",         "noise=" + juce::String (s.noise) };
    }

    bool isOneLine (const juce::String& text) { return text.isNotEmpty() && text.indexOfChar ('\n') == text.length() - 1; }
}

TEST_F (RenderTool, ResponseIsTheDesignedCurvesTimesTheSmallSignalGainOnBothSides)
{
    const Setting settings[] = {
        { "5 | 6", 2, "A", 2 },
        { "5 | 6", 2, "N", 1, 6.0f },
        { "71 | 72", 35, "N", 1, 0.0f, -12.0f, 100.0f, 0.0f, 96000.0 },
        { "1 | 2", 0, "T", 4, 6.0f, 0.0f, 50.0f, 0.0f, 44100.0 },
        // The noise is silenced for the measurement; the table stops below half the rate.
        { "19 | 20 ", 9, "S", 0, 12.0f, -3.0f, 100.0f, 80.0f, 8000.0 },
    };

    for (const auto& s : settings)
    {
        const auto name = juce::String ("pair ") + s.pairText + ", type " + s.typeText + ", drive " + juce::String (s.drive)
                          + " dB, output " + juce::String (s.output) + " dB, mix " + juce::String (s.mix) + ", noise "
                          + juce::String (s.noise) + ", " + juce::String (juce::roundToInt (s.rate)) + " Hz";
        SCOPED_TRACE (name);
        const auto csv = file (juce::String (juce::roundToInt (s.rate)) + "-" + juce::String (s.pair) + "-"
                               + juce::String (s.type) + ".csv");

        const auto result = run (argumentsFor (s, csv.getFileName()));
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (isOneLine (result.out)) << result.out;
        EXPECT_TRUE (result.out.contains ("noise 0")) << result.out;

        const auto table = readTable (csv);
        ASSERT_GE (table.frequencies.size(), 200u);
        EXPECT_LT (table.frequencies.back(), 0.5 * s.rate);
        double worst = 0.0;

        for (size_t i = 0; i < table.frequencies.size(); ++i)
            for (int side = 0; side < 2; ++side)
            {
                const auto measured = side == 0 ? table.leftDb[i] : table.rightDb[i];
                const auto designed = designedDb (s, side, table.frequencies[i]);
                worst = std::max (worst, std::abs (measured - designed));
                ASSERT_NEAR (measured, designed, 0.1) << (side == 0 ? "left" : "right") << " at " << table.frequencies[i] << " Hz";
            }

        std::printf ("  %s: worst deviation from the design %.5f dB\n", name.toRawUTF8(), worst);
    }
}

TEST_F (RenderTool, ResponseTableIsLogSpacedFrom20HzTo20kHzOrUpToHalfTheRate)
{
    struct Case
    {
        const char* rate;
        int lastStep; // the last point is 20 Hz x 10^(lastStep / 100)
    };

    // 20 kHz itself is half of 40 kHz, which the rate no longer carries.
    for (const auto& c : { Case { "48000", 300 }, Case { "8000", 230 }, Case { "40000", 299 } })
    {
        SCOPED_TRACE (c.rate);
        // An older table is replaced only with --force.
        file ("r.csv").replaceWithText ("an older table");
        const auto result = run ({ "--response", "r.csv", "--rate", c.rate, "--force" });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto f = readTable (file ("r.csv")).frequencies;
        ASSERT_EQ (f.size(), (size_t) c.lastStep + 1);
        ASSERT_GE (f.size(), 200u);
        EXPECT_EQ (f.front(), 20.0);
        EXPECT_NEAR (f.back(), 20.0 * std::pow (10.0, c.lastStep / 100.0), 1.0e-3);

        for (size_t i = 1; i < f.size(); ++i)
            ASSERT_NEAR (std::log10 (f[i] / f[i - 1]), 0.01, 1.0e-7) << "at " << f[i] << " Hz";

        EXPECT_EQ (result.out.contains ("stopping below half the rate"), c.lastStep < 300) << result.out;
    }
}

TEST_F (RenderTool, ResponsePictureShowsBothSidesInTheirColours)
{
    const auto result = run ({ "--response", "r.png", "--set", "channel=5 | 6", "--set", "type=A", "--set", "drive=6" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (isOneLine (result.out)) << result.out;

    juce::FileInputStream stream (file ("r.png"));
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.canUnderstand (stream));
    stream.setPosition (0);
    const auto image = png.decodeImage (stream);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), ResponsePlot::width);
    EXPECT_EQ (image.getHeight(), ResponsePlot::height);

    // Left solid in the first colour, right dashed in the second: each covers whole pixels
    // along its length (the plot is about 1100 pixels wide), the legend only a few dozen.
    int left = 0, right = 0;
    const juce::Colour leftColour (ResponsePlot::palette[0]), rightColour (ResponsePlot::palette[1]);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            left += pixel == leftColour ? 1 : 0;
            right += pixel == rightColour ? 1 : 0;
        }

    EXPECT_GT (left, 800);
    EXPECT_GT (right, 400);
}

TEST_F (RenderTool, ResponseRefusesWithOneLineAndWritesNothing)
{
    struct Case
    {
        const char* problem;
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] = {
        { "another extension", { "--response", "r.txt" }, "r.txt must end in .csv (a table) or .png (a picture)" },
        { "no extension", { "--response", "r" }, "must end in .csv (a table) or .png (a picture)" },
        { "existing file", { "--response", "kept.csv" }, "kept.csv exists already (use --force to replace it)" },
        { "files to render as well", { "in.wav", "out.wav", "--response", "r.csv" },
          "--response takes no INPUT or OUTPUT files, but was given in.wav out.wav" },
        { "rate below the plug-in's", { "--response", "r.csv", "--rate", "7999" },
          "--rate takes a whole number from 8000 to 768000, not \"7999\"" },
        { "rate above the plug-in's", { "--response", "r.csv", "--rate", "768001" }, "--rate takes a whole number" },
        { "rate without response", { "in.wav", "out.wav", "--rate", "48000" }, "--rate applies only to --response" },
    };

    file ("kept.csv").replaceWithText ("a table to keep");
    file ("in.wav").replaceWithText ("not read");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.problem);
        expectRefused (folder, c.arguments, { c.message });
    }
}

} // namespace morvelle
