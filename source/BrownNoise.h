#pragma once

#include <juce_core/juce_core.h>

// A low-level noise floor: a leaky random walk, normalised table by table into
// [-0.8, 0.8] and handed out one value at a time.
class BrownNoise
{
public:
    BrownNoise();

    // Rebuilds both tables from a new walk starting at `startValue`; the read
    // position is left for the caller to rewind.
    void fillBuffer (float startValue);

    float getNextSample();

private:
    juce::Random random;
    juce::Array<float> walkBuffer;
    juce::Array<float> noiseBuffer;
    int readPosition = 0;
    float maxValue = 0.0f;
    float minValue = 0.0f;
    const int bufferLength = 20000;
    const float leak = 0.95f;
};
