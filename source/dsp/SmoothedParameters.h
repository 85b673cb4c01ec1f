#pragma once

#include "LinearSmoothedValue.h"
#include "Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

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

// Which parameter each ramp follows, in the order a change hands them over.
inline constexpr std::array<std::pair<LinearSmoothedValue SmoothedParameters::*, ParameterIndex>, 5> followedParameters { {
    { &SmoothedParameters::smoothedChannel, ParameterIndex::channel },
    { &SmoothedParameters::smoothedDrive, ParameterIndex::drive },
    { &SmoothedParameters::smoothedType, ParameterIndex::type },
    { &SmoothedParameters::smoothedNoise, ParameterIndex::noise },
    { &SmoothedParameters::smoothedOutput, ParameterIndex::output },
} };

// Who takes each ramp's steps, and how often, in the order the block flows. A block has n
// samples on the c channels the chain was prepared for, and the saturation runs at f times
// the rate (f = 1 when oversampling is off). Stepped per sample, a ramp runs through the first channel's samples,
// then on through the second's. A stage may skip the steps of a settled ramp: every one of
// them would return the target. How long a ramp lasts therefore depends on the block size,
// the channels and the oversampling: the sound is held to these rules byte for byte.
enum class RampCadence
{
    oncePerBlock,
    oncePerSampleOfEachChannel,           // n x c steps
    oncePerOversampledSampleOfEachChannel // n x f x c steps
};

struct RampStep
{
    LinearSmoothedValue SmoothedParameters::*ramp;
    const char* stage;
    RampCadence cadence;
};

inline constexpr std::array<RampStep, 7> rampSteps { {
    { &SmoothedParameters::smoothedDrive, "drive gain", RampCadence::oncePerBlock },
    { &SmoothedParameters::smoothedChannel, "colour EQ design", RampCadence::oncePerBlock },
    { &SmoothedParameters::smoothedType, "colour EQ design", RampCadence::oncePerBlock },
    { &SmoothedParameters::smoothedChannel, "colour trims", RampCadence::oncePerBlock },
    { &SmoothedParameters::smoothedType, "saturation", RampCadence::oncePerOversampledSampleOfEachChannel },
    { &SmoothedParameters::smoothedNoise, "noise floor", RampCadence::oncePerSampleOfEachChannel }, // channels with input
    { &SmoothedParameters::smoothedOutput, "output gain", RampCadence::oncePerBlock },
} };

// The steps a block takes of `ramp` by the rules above, while it ramps.
constexpr int stepsPerBlock (LinearSmoothedValue SmoothedParameters::*ramp, int samples, int channels, int factor) noexcept
{
    int steps = 0;
    for (const auto& rule : rampSteps)
        if (rule.ramp == ramp)
            steps += rule.cadence == RampCadence::oncePerBlock                 ? 1
                     : rule.cadence == RampCadence::oncePerSampleOfEachChannel ? samples * channels
                                                                               : samples * factor * channels;
    return steps;
}

} // namespace morvelle
