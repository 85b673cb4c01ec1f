#pragma once

#include "LinearSmoothedValue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace morvelle
{

// The five parameters the signal chain follows on ramps rather than jumping: any thread
// sets their targets, the audio thread takes their steps (one per block, or one per
// sample for the noise amount and a ramping console type).
struct SmoothedParameters
{
    LinearSmoothedValue smoothedChannel;
    LinearSmoothedValue smoothedDrive;
    LinearSmoothedValue smoothedType;
    LinearSmoothedValue smoothedNoise;
    LinearSmoothedValue smoothedOutput;

    // Every ramp is this long, in steps of the sample clock: floor (rampSeconds x rate).
    static constexpr double rampSeconds = 0.0002;

    static int rampLengthAt (double sampleRate) noexcept
    {
        const auto steps = std::floor (rampSeconds * sampleRate);
        return (int) std::min (steps, (double) std::numeric_limits<int>::max());
    }

    std::array<LinearSmoothedValue*, 5> all() noexcept
    {
        return { &smoothedChannel, &smoothedDrive, &smoothedType, &smoothedNoise, &smoothedOutput };
    }

    // Preparation only: every value stands at 0 with ramps of the rate's length.
    void restartFromZero (double sampleRate) noexcept
    {
        for (auto* smoothed : all())
            smoothed->restartFromZero (rampLengthAt (sampleRate));
    }
};

} // namespace morvelle
