#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace morvelle
{

// The magnitude response of a hosted instance with its current settings: output level
// over input level in dB, for the left and the right side of its channel pair. A caller
// with several instances (one per channel pair) measures each on the same frequencies
// and writes them together.
namespace Response
{
    inline constexpr double lowestFrequency = 20.0, highestFrequency = 20000.0;
    inline constexpr int pointsPerDecade = 100;

    // Peak level of the measuring sweep, -60 dBFS. With the full 12 dB of drive and every
    // band's lift, the largest sample that reaches the saturation stays below 0.006, where
    // tanh is within 2e-5 of its slope.
    inline constexpr float measuringLevel = 0.001f;

    // The sweep rises from a little below 20 Hz to half the rate in `sweepSeconds`, and is
    // followed by `tailSeconds` of silence for the response to die away. The slowest part of
    // any setting is a high-pass near 5 Hz (Q 0.52), whose response falls by e^-15 (130 dB)
    // in half a second; as times rather than sample counts they hold at every rate.
    inline constexpr double sweepStartFrequency = 15.0, sweepSeconds = 2.0, tailSeconds = 0.5;

    // Log-spaced from 20 Hz to 20 kHz, `pointsPerDecade` to a decade, with 20, 200, 2000 and
    // 20000 Hz among them. Only frequencies below half of `sampleRate` are included: a rate
    // cannot carry the others, so below 40 kHz the curve stops short of 20 kHz. Low rates are
    // measured rather than refused, since what a session at 32 or 22.05 kHz gets (the model
    // holds its designs below 0.45 x rate there) is worth seeing.
    std::vector<double> frequencies (double sampleRate);

    struct Curve
    {
        juce::String label;                   // legend text, e.g. "5 | 6"
        juce::String columnStem;              // CSV column prefix beside other curves, e.g. "pair_5_6"
        std::vector<double> leftDb, rightDb;  // one value per frequency
    };

    // Measures `instance` (stereo in and out) as its parameters are set, at `sampleRate` in
    // blocks of `blockSize`, with its noise at 0 for the measurement. Prepares the instance
    // afresh for each of its runs: it is left prepared at `sampleRate` and `blockSize`, with
    // its noise parameter as it was. Labels the curve with the instance's channel pair.
    // Throws std::logic_error for an instance that is not stereo. Call on the message thread.
    Curve measure (juce::AudioPluginInstance& instance,
                   double sampleRate,
                   int blockSize,
                   const std::vector<double>& frequencies);

    // One row per frequency. A single curve gives the columns frequency_hz,left_db,right_db;
    // several give <columnStem>_left_db,<columnStem>_right_db for each, in order (a stem met
    // again becomes <columnStem>_2, _3 ...). Throws std::runtime_error when the file cannot
    // be written.
    void writeCsv (const juce::File& file, const std::vector<double>& frequencies, const std::vector<Curve>& curves);

    // The settings that shape the curve as the plug-in shows them:
    // "pair 5 | 6, type A, drive 6.00 dB".
    juce::String describeSettings (juce::AudioPluginInstance& instance);

    // The rest of what the figure depends on and how it was taken: output, mix (and whether
    // it is aligned, which the state tells), oversampling, the rate, the level and the noise.
    juce::String describeConditions (juce::AudioPluginInstance& instance, double sampleRate, bool alignedMix);

    // The frequency span and each side's lowest and highest level, for a summary line.
    juce::String describeCurve (const std::vector<double>& frequencies, const Curve& curve, double sampleRate);
}

} // namespace morvelle
