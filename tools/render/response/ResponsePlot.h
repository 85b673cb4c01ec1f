#pragma once

#include "Response.h"

#include <juce_graphics/juce_graphics.h>

namespace morvelle
{

// Response curves drawn as a picture: level in dB over a log frequency axis from 20 Hz to
// 20 kHz, with a grid, a legend and a title.
namespace ResponsePlot
{
    inline constexpr int width = 1200, height = 600;

    // One colour per curve (channel pair), in turn: its left side drawn solid, its right
    // side dashed. A single curve's two sides take the first two colours, so that they stay
    // apart where they nearly meet; more curves than colours here get hues spread evenly.
    inline constexpr juce::uint32 palette[] = { 0xff1f5fbf, 0xffd9480f, 0xff2b8a3e, 0xff862e9c,
                                                0xffe67700, 0xff0b7285, 0xffc2255c, 0xff5c3d1e };

    juce::Colour colourOf (size_t curveIndex, int side, size_t numCurves);

    struct Text
    {
        juce::String title; // what was measured, e.g. "pair 5 | 6, type A, drive 6.00 dB"
        juce::String note;  // under it: the other settings and how it was measured
    };

    // The region above half of `sampleRate` is shaded, as the curves stop there.
    juce::Image draw (const Text& text,
                      double sampleRate,
                      const std::vector<double>& frequencies,
                      const std::vector<Response::Curve>& curves);

    // Throws std::runtime_error when the file cannot be written.
    void writePng (const juce::File& file,
                   const Text& text,
                   double sampleRate,
                   const std::vector<double>& frequencies,
                   const std::vector<Response::Curve>& curves);
}

} // namespace morvelle
