#pragma once

#include <array>
#include <cstddef>

namespace morvelle
{

// What the aligned dry path adds, beyond an exact copy of the oversampler's first 2x
// stage, to follow the stages above it: first-order all-pass sections (a + z^-1) /
// (1 + a z^-1) at the sample rate, one table row per factor, 2x first.
//
// Taken as linear, each stage above the first is 1/2 [Dd Du + z^-1 Ed Eu] at its own
// input rate, which the audio band sees at a half, a quarter or an eighth of its
// frequency. Their product is all-pass there to within 2e-5 dB; the sections match its
// phase, minimax from 0 to 0.45 of the rate. They are fixed in normalised frequency, so
// one design per factor serves every rate. Designed by tools/design/aligned_dry_design.py:
//
//   factor  sections  phase error up to 0.45 x rate  delay of the stages above the first
//   4x      2         8.3 degrees                    1.295 samples
//   8x      2         3.1 degrees                    1.814 samples
//   16x     3         3.6 degrees                    2.073 samples
//
// In the design's search, more first-order sections fitted no better, and all-passes of
// higher order with complex poles that fitted closer were unstable: so short a delay
// leaves a stable all-pass little room near the band edge.
namespace AlignedDryDesign
{
    inline constexpr std::size_t maxSections = 3;

    struct Sections
    {
        std::size_t count;
        std::array<float, maxSections> coefficients;
    };

    inline constexpr Sections aboveFirstStage[] = {
        { 0, {} },
        { 2, { -0.17673558f, 0.809658945f } },
        { 2, { -0.154349148f, 0.287291139f } },
        { 3, { -0.0283762533f, -0.0283762366f, 0.914019346f } },
    };
} // namespace AlignedDryDesign

} // namespace morvelle
