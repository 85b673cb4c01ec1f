#pragma once

#include "LinearSmoothedValue.h"

// The console colour model: the smoothed parameter values that the signal stages
// read, at the sample rate they are designed for.
template <typename SampleType>
class Morvelle
{
public:
    float sampleRate = 44100.0f;

    LinearSmoothedValue smoothedChannel;
    LinearSmoothedValue smoothedDrive;
    LinearSmoothedValue smoothedType;
    LinearSmoothedValue smoothedNoise;
    LinearSmoothedValue smoothedOutput;
};
