/*
 * Renders measured level-versus-frequency curves into a fixed-size image and can save that image
 * as a PNG. `draw` lays the picture out from top to bottom: title and note, then a legend that
 * wraps and so sets where the plot box starts, then the shading past Nyquist, the grids, the
 * labels and finally the curves. The helpers in the anonymous namespace pick the dB range, build
 * the legend entries and stroke a path solid or dashed. `colourOf` is shared by the legend and the
 * curve loop, so that each entry matches its line. `writePng` draws first and only then opens the
 * file.
 */
#include "ResponsePlot.h"

#include <cmath>
#include <stdexcept>

namespace morvelle
{

namespace ResponsePlot
{
    namespace
    {
        const juce::Colour background { 0xffffffff }, ink { 0xff212529 }, quietInk { 0xff6c757d },
            majorGrid { 0xffc8ccd0 }, minorGrid { 0xffe9ecef }, beyondNyquist { 0xfff1f3f5 };

        constexpr float curveThickness = 2.5f;

        juce::Font font (float size, bool bold = false)
        {
            return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, bold ? juce::Font::bold : juce::Font::plain);
        }

        juce::String frequencyLabel (double frequency)
        {
            // Kilohertz values are rounded to whole numbers, so 1000 gives "1k" and 2000 gives
            // "2k", while 500 stays "500".
            return frequency >= 1000.0 ? juce::String (juce::roundToInt (frequency / 1000.0)) + "k"
                                       : juce::String (juce::roundToInt (frequency));
        }

        // A dB range that holds every value with a little room, at least 6 dB tall so that a
        // nearly flat curve is not blown up, with bounds on whole grid steps.
        struct LevelAxis
        {
            double lowest = -6.0, highest = 6.0, step = 1.0;
        };

        LevelAxis levelAxis (const std::vector<Response::Curve>& curves)
        {
            // These start inverted, so if no finite value is seen then lowest stays above highest
            // and the default range of -6 to +6 dB in 1 dB steps is returned.
            auto lowest = std::numeric_limits<double>::max(), highest = std::numeric_limits<double>::lowest();

            for (const auto& curve : curves)
                for (const auto* side : { &curve.leftDb, &curve.rightDb })
                    for (const auto value : *side)
                        if (std::isfinite (value))
                        {
                            lowest = std::min (lowest, value);
                            highest = std::max (highest, value);
                        }

            if (lowest > highest)
                return {};

            // Worked example: values from -2.3 to 4.1 become -3.3 to 5.1. That span is 8.4, and
            // 8.4 / 1 is at most 12, so the step is 1 and the bounds are -4 and +6.
            lowest -= 1.0;
            highest += 1.0;

            // A flat curve at 0.5 to 0.7 dB pads to -0.5 to 1.7 and is then re-centred on 0.6 as
            // -2.4 to 3.6, which rounds out to -3 to +4.
            if (highest - lowest < 6.0)
            {
                const auto middle = 0.5 * (lowest + highest);
                lowest = middle - 3.0;
                highest = middle + 3.0;
            }

            LevelAxis axis;

            // This takes the first step that gives at most 12 grid intervals. For -41 to 4 dB (a
            // span of 45) that is 5, so the bounds become -45 and +5. A span over 720 dB keeps 60
            // and gets more lines.
            for (const auto step : { 1.0, 2.0, 3.0, 5.0, 6.0, 10.0, 12.0, 20.0, 30.0, 60.0 })
            {
                axis.step = step;

                if ((highest - lowest) / step <= 12.0)
                    break;
            }

            axis.lowest = std::floor (lowest / axis.step) * axis.step;
            axis.highest = std::ceil (highest / axis.step) * axis.step;
            return axis;
        }

        struct LegendEntry
        {
            juce::String text;
            juce::Colour colour;
            bool dashed;
        };

        std::vector<LegendEntry> legendEntries (const std::vector<Response::Curve>& curves)
        {
            std::vector<LegendEntry> entries;

            // There are two entries per curve, left then right, in the same order as the curve
            // loop in `draw`. Only the right side is dashed.
            for (size_t i = 0; i < curves.size(); ++i)
                for (int side = 0; side < 2; ++side)
                {
                    auto text = juce::String (side == 0 ? "left" : "right");

                    // With a single curve the entries read just "left" and "right". Otherwise the
                    // curve's label is put in front.
                    if (curves.size() > 1)
                        text = curves[i].label + " " + text;

                    entries.push_back ({ text, colourOf (i, side, curves.size()), side == 1 });
                }

            return entries;
        }

        void strokeCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour, bool dashed)
        {
            g.setColour (colour);
            const juce::PathStrokeType stroke (curveThickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

            // A dashed stroke is built as a filled outline of 9 px dashes with 6 px gaps, so it is
            // filled rather than stroked again.
            if (! dashed)
            {
                g.strokePath (path, stroke);
                return;
            }

            const float dashes[] = { 9.0f, 6.0f };
            juce::Path dashedPath;
            stroke.createDashedStroke (dashedPath, path, dashes, 2);
            g.fillPath (dashedPath);
        }
    }

    juce::Colour colourOf (size_t curveIndex, int side, size_t numCurves)
    {
        constexpr auto numColours = std::size (palette);

        // With one curve, `side & 1` gives the left side palette[0] and the right side palette[1].
        if (numCurves == 1)
            return juce::Colour (palette[(size_t) (side & 1)]);

        // From two curves up to the palette size, both sides of a curve share one colour, and only
        // the dash tells them apart.
        if (numCurves <= numColours)
            return juce::Colour (palette[curveIndex]);

        // More pairs than the palette holds: hues spread round the circle, so that no two
        // pairs share a colour.
        return juce::Colour::fromHSV ((float) curveIndex / (float) numCurves, 0.85f, 0.75f, 1.0f);
    }

    juce::Image draw (const Text& text,
                      double sampleRate,
                      const std::vector<double>& frequencies,
                      const std::vector<Response::Curve>& curves)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics g (image);
        g.fillAll (background);

        // These margins leave room for the level labels on the left and for the frequency labels
        // and axis title under the plot.
        constexpr int left = 84, right = width - 28, bottom = height - 62;

        g.setColour (ink);
        g.setFont (font (22.0f, true));
        g.drawText (text.title, left, 12, right - left, 28, juce::Justification::centredLeft, true);
        g.setColour (quietInk);
        g.setFont (font (14.0f));
        g.drawText (text.note, left, 40, right - left, 20, juce::Justification::centredLeft, true);

        // The legend flows along under the title, in as many rows as it takes.
        const auto entries = legendEntries (curves);
        const auto legendFont = font (14.0f);
        constexpr int legendRowHeight = 20, sampleLength = 34;
        int x = left, y = 66;

        for (const auto& entry : entries)
        {
            const auto entryWidth = sampleLength + 8 + legendFont.getStringWidth (entry.text) + 22;

            // The `x > left` test keeps an entry wider than a whole row on its own row rather than
            // wrapping it forever.
            if (x + entryWidth > right && x > left)
            {
                x = left;
                y += legendRowHeight;
            }

            juce::Path sample;
            sample.startNewSubPath ((float) x, (float) y + 0.5f * legendRowHeight);
            sample.lineTo ((float) (x + sampleLength), (float) y + 0.5f * legendRowHeight);
            strokeCurve (g, sample, entry.colour, entry.dashed);

            g.setColour (ink);
            g.setFont (legendFont);
            g.drawText (entry.text, x + sampleLength + 8, y, entryWidth, legendRowHeight, juce::Justification::centredLeft);
            x += entryWidth;
        }

        // The plot top follows the last legend row. With one row it is 66 + 20 + 12 = 98.
        const auto top = y + legendRowHeight + 12;
        const juce::Rectangle<int> plot (left, top, right - left, bottom - top);

        const auto lowestLog = std::log10 (Response::lowestFrequency);
        const auto decades = std::log10 (Response::highestFrequency) - lowestLog;
        // Frequencies are mapped on a log scale: `Response::lowestFrequency` falls on the plot's
        // left edge and `Response::highestFrequency` on its right edge. Points outside that range
        // land outside the box and are clipped later.
        auto xOf = [&] (double frequency)
        { return (float) plot.getX() + (float) ((std::log10 (frequency) - lowestLog) / decades * plot.getWidth()); };

        const auto axis = levelAxis (curves);
        // `axis.lowest` maps to the plot bottom and `axis.highest` to its top.
        auto yOf = [&] (double level)
        {
            const auto share = (level - axis.lowest) / (axis.highest - axis.lowest);
            return (float) plot.getBottom() - (float) (share * plot.getHeight());
        };

        // What the rate cannot carry: shaded under the grid, named over it.
        const auto nyquist = 0.5 * sampleRate;
        // When Nyquist lies below the lowest plotted frequency, the shading starts at the left
        // edge and covers the whole plot.
        const auto from = juce::jmax ((float) plot.getX(), xOf (nyquist));
        const juce::Rectangle<float> beyond (from, (float) plot.getY(), (float) plot.getRight() - from, (float) plot.getHeight());

        // `beyond` is only used when Nyquist falls inside the range. Otherwise its width would be
        // negative.
        if (nyquist < Response::highestFrequency)
        {
            g.setColour (beyondNyquist);
            g.fillRect (beyond);
        }

        // Frequency grid: every whole multiple within each decade, the 1-2-5 steps labelled.
        g.setFont (font (13.0f));

        // The decades run from 10 upward. Multiples outside the range are skipped, so with a 20 Hz
        // floor the first line is 20, and the labels go 20, 50, 100, 200, 500, 1k and so on.
        for (double decade = 10.0; decade <= Response::highestFrequency; decade *= 10.0)
            for (int multiple = 1; multiple <= 9; ++multiple)
            {
                const auto frequency = decade * multiple;

                if (frequency < Response::lowestFrequency || frequency > Response::highestFrequency)
                    continue;

                const bool labelled = multiple == 1 || multiple == 2 || multiple == 5;
                const auto gridX = xOf (frequency);
                g.setColour (labelled ? majorGrid : minorGrid);
                g.drawVerticalLine (juce::roundToInt (gridX), (float) plot.getY(), (float) plot.getBottom());

                if (labelled)
                {
                    g.setColour (ink);
                    g.drawText (frequencyLabel (frequency), juce::roundToInt (gridX) - 30, plot.getBottom() + 6, 60, 16,
                                juce::Justification::centredTop);
                }
            }

        // Level grid, with 0 dB (output level equal to input level) marked darker.
        for (auto level = axis.lowest; level <= axis.highest + 1.0e-9; level += axis.step)
        {
            const auto gridY = juce::roundToInt (yOf (level));
            g.setColour (std::abs (level) < 1.0e-9 ? quietInk : majorGrid);
            g.drawHorizontalLine (gridY, (float) plot.getX(), (float) plot.getRight());
            g.setColour (ink);
            g.drawText ((level > 0.0 ? "+" : "") + juce::String (juce::roundToInt (level)), plot.getX() - 48, gridY - 8, 42, 16,
                        juce::Justification::centredRight);
        }

        // This label is drawn after the grid, on a patch of the shading colour, so grid lines do
        // not run through the text.
        if (nyquist < Response::highestFrequency)
        {
            juce::Graphics::ScopedSaveState saved (g);
            const auto centre = beyond.getCentre();
            const auto label = "above half the sample rate (" + juce::String (juce::roundToInt (nyquist)) + " Hz)";
            // The text is rotated a quarter turn counter-clockwise about the centre of the shaded
            // band, so it reads from bottom to top. The saved state undoes the rotation at the end
            // of this block.
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
            g.setFont (font (14.0f));
            // The rectangle is measured in rotated coordinates, so its width, the length of the
            // text, runs vertically on the image.
            const auto area = juce::Rectangle<float> ((float) g.getCurrentFont().getStringWidth (label) + 12.0f, 20.0f)
                                  .withCentre (centre);
            g.setColour (beyondNyquist);
            g.fillRect (area);
            g.setColour (quietInk);
            g.drawText (label, area, juce::Justification::centred, false);
        }

        g.setColour (ink);
        g.drawRect (plot);
        g.setFont (font (14.0f));
        g.drawText ("Frequency (Hz)", plot.getX(), plot.getBottom() + 28, plot.getWidth(), 20, juce::Justification::centred);

        {
            juce::Graphics::ScopedSaveState saved (g);
            const auto centre = juce::Point<float> (22.0f, (float) plot.getCentreY());
            // The axis title is turned the same way around a point 22 px from the left edge, using
            // the plot height as the length of the text box.
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, centre.x, centre.y));
            g.drawText ("Output over input (dB)", juce::Rectangle<float> ((float) plot.getHeight(), 20.0f).withCentre (centre),
                        juce::Justification::centred, false);
        }

        // Curves last, over the grid, kept inside the plot.
        juce::Graphics::ScopedSaveState saved (g);
        // Clipping to one pixel inside the frame keeps curves from painting over the border drawn
        // just before. The saved state lasts to the end of the function.
        g.reduceClipRegion (plot.reduced (1));

        for (size_t i = 0; i < curves.size(); ++i)
            for (int side = 0; side < 2; ++side)
            {
                const auto& levels = side == 0 ? curves[i].leftDb : curves[i].rightDb;
                juce::Path path;

                // When the level and frequency vectors differ in length, only the shorter count of
                // points is drawn.
                for (size_t k = 0; k < std::min (levels.size(), frequencies.size()); ++k)
                {
                    const juce::Point<float> point (xOf (frequencies[k]), yOf (levels[k]));

                    if (k == 0)
                        path.startNewSubPath (point);
                    else
                        path.lineTo (point);
                }

                // Each right side is drawn dashed over its solid left side.
                strokeCurve (g, path, colourOf (i, side, curves.size()), side == 1);
            }

        return image;
    }

    void writePng (const juce::File& file,
                   const Text& text,
                   double sampleRate,
                   const std::vector<double>& frequencies,
                   const std::vector<Response::Curve>& curves)
    {
        // The image is drawn before the file is opened, so a drawing failure never touches the
        // file.
        const auto image = draw (text, sampleRate, frequencies, curves);
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;

        // The stream appends to an existing file.
        const bool written = stream.openedOk() && stream.setPosition (0) && stream.truncate().wasOk()
                             && png.writeImageToStream (image, stream);
        // Flushing before the status is read makes buffered write errors show up in the check
        // below. The error message carries the full path and the stream's own error text.
        stream.flush();

        if (! written || stream.getStatus().failed())
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString() + ": "
                                      + stream.getStatus().getErrorMessage().toStdString());
    }
}

} // namespace morvelle
