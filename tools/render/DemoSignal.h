#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace morvelle
{

// A few seconds of music made in code for --demo: two bars of a plucked chord over a
// small drum pattern, stereo, peaking at -6 dBFS. The same samples on every run.
namespace DemoSignal
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> create();
}

} // namespace morvelle
