// The measuring and writing API as a caller with several channel pairs uses it: one hosted
// instance per pair, measured on shared frequencies and written into one table and picture.
#include "RenderToolSupport.h"
#include "Response.h"
#include "ResponsePlot.h"

#include <set>

namespace morvelle
{

using namespace RenderToolSupport;

TEST_F (RenderTool, SeveralPairsAreMeasuredAndWrittenTogether)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto first = loadConfigured (rate, blockSize, 2, { { "channel", 2.0f / 35.0f }, { "type", 0.5f } });
    // Loaded at another rate, with noise that the measurement silences and then gives back.
    auto second = loadConfigured (44100.0, blockSize, 2, { { "channel", 1.0f }, { "drive", 0.5f }, { "noise", 0.5f } });
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto frequencies = Response::frequencies (rate);
    auto curves = std::vector { Response::measure (*first, rate, blockSize, frequencies),
                                Response::measure (*second, rate, blockSize, frequencies) };

    EXPECT_EQ (curves[0].label, "5 | 6");
    EXPECT_EQ (curves[1].label, "71 | 72");
    EXPECT_EQ (parameterWithId (*second, "noise")->getValue(), 0.5f);

    for (const auto& curve : curves)
    {
        ASSERT_EQ (curve.leftDb.size(), frequencies.size());
        ASSERT_EQ (curve.rightDb.size(), frequencies.size());
    }

    // The second pair's 6 dB of drive and its type's full saturation slope against the first
    // one's 0.8, give or take the two types' bands at 2 kHz.
    const auto at2k = (size_t) (std::find (frequencies.begin(), frequencies.end(), 2000.0) - frequencies.begin());
    ASSERT_LT (at2k, frequencies.size());
    EXPECT_NEAR (curves[1].leftDb[at2k] - curves[0].leftDb[at2k], 6.0 - 20.0 * std::log10 (0.8), 0.5);

    // A pair measured twice still gets columns of its own.
    curves.push_back (curves[0]);
    Response::writeCsv (file ("pairs.csv"), frequencies, curves);

    juce::StringArray lines;
    lines.addLines (file ("pairs.csv").loadFileAsString().trimEnd());
    EXPECT_EQ (lines[0], "frequency_hz,pair_5_6_left_db,pair_5_6_right_db,pair_71_72_left_db,pair_71_72_right_db,"
                         "pair_5_6_2_left_db,pair_5_6_2_right_db");
    ASSERT_EQ (lines.size(), (int) frequencies.size() + 1);

    for (size_t i = 0; i < frequencies.size(); ++i)
    {
        juce::StringArray cells;
        cells.addTokens (lines[(int) i + 1], ",", "");
        ASSERT_EQ (cells.size(), 7) << lines[(int) i + 1];
        EXPECT_NEAR (cells[0].getDoubleValue(), frequencies[i], frequencies[i] * 1.0e-7);

        for (size_t c = 0; c < curves.size(); ++c)
        {
            EXPECT_NEAR (cells[(int) (1 + 2 * c)].getDoubleValue(), curves[c].leftDb[i], 1.0e-6);
            EXPECT_NEAR (cells[(int) (2 + 2 * c)].getDoubleValue(), curves[c].rightDb[i], 1.0e-6);
        }
    }

    // One colour per pair, both sides of it.
    curves.pop_back();
    ResponsePlot::writePng (file ("pairs.png"), { "Two pairs", "" }, rate, frequencies, curves);
    const auto image = juce::ImageFileFormat::loadFrom (file ("pairs.png"));
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (ResponsePlot::width, ResponsePlot::height));

    for (size_t c = 0; c < curves.size(); ++c)
    {
        const auto colour = ResponsePlot::colourOf (c, 0, curves.size());
        EXPECT_EQ (colour, ResponsePlot::colourOf (c, 1, curves.size()));
        int pixels = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                pixels += image.getPixelAt (x, y) == colour ? 1 : 0;

        EXPECT_GT (pixels, 1200) << "pair " << c;
    }
}

TEST (ResponsePlot, EveryPairOfAFullConsoleHasAColourOfItsOwn)
{
    for (size_t numCurves : { 2u, 8u, 9u, 36u })
    {
        std::set<juce::uint32> colours;
        for (size_t c = 0; c < numCurves; ++c)
            colours.insert (ResponsePlot::colourOf (c, 0, numCurves).getARGB());
        EXPECT_EQ (colours.size(), numCurves) << numCurves << " curves";
    }
}

} // namespace morvelle
