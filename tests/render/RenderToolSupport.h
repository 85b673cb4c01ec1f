#pragma once

// What the tests of morvelle-render share: running the built tool as a user does
// (ToolRun.h), making and reading small audio files, and the built bundle hosted in
// this process as the reference for what the tool writes.
#include "HostedPlugin.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <utility>
#include <vector>

namespace morvelle
{

namespace RenderToolSupport
{
    // Two partials and a little noise per channel, peaking at exactly `peak`.
    juce::AudioBuffer<float> testSignal (int numChannels, int length, double sampleRate, float peak = 0.5f);

    void writeAudio (const juce::File& file,
                     juce::AudioFormat& format,
                     const juce::AudioBuffer<float>& buffer,
                     double sampleRate,
                     int bitDepth);

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth = 32);

    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitDepth = 0;
        bool isFloat = false;
    };

    Audio readAudio (const juce::File& file);

    // Runs each case of a table in a folder of its own below `folder`, traced by the case's
    // `problem`; stops at the first fatal failure, as a loop in the test itself would.
    template <typename Cases, typename Run>
    void inCaseFolders (const juce::File& folder, const Cases& cases, Run&& run)
    {
        int index = 0;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.problem);
            const auto caseFolder = folder.getChildFile (juce::String (index++));
            ASSERT_TRUE (caseFolder.createDirectory());
            run (c, caseFolder);

            if (::testing::Test::HasFatalFailure())
                return;
        }
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const char* id);

    using NormalisedSettings = std::vector<std::pair<const char*, float>>;

    // What a DAW does with the same audio and settings: the reference for the tool.
    std::unique_ptr<juce::AudioPluginInstance> loadConfigured (double sampleRate,
                                                               int blockSize,
                                                               int numChannels,
                                                               const NormalisedSettings& settings);

    juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input,
                                              double sampleRate,
                                              int blockSize,
                                              const NormalisedSettings& settings);
}

} // namespace morvelle
