#include "InputFile.h"

#include "RenderError.h"

namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;
}

OpenedInput openInput (const juce::File& input)
{
    const auto name = input.getFullPathName();

    if (! input.exists())
        throw RenderError ("cannot read " + name + ": no such file");

    if (input.isDirectory())
        throw RenderError ("cannot read " + name + ": it is a directory");

    if (juce::FileInputStream stream (input); ! stream.openedOk())
        throw RenderError ("cannot read " + name + ": " + stream.getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));

    if (reader == nullptr)
        throw RenderError (name + " is not in a supported format (WAV, AIFF or FLAC)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
        throw RenderError (name + " has a sample rate of " + juce::String (reader->sampleRate)
                           + " Hz; the plug-in runs at 8000 to 768000 Hz");

    OpenedInput opened;
    opened.length = opened.declaredLength = reader->lengthInSamples;
    opened.reader = std::move (reader);
    return opened;
}

juce::String shortfallNote (const juce::File&, const OpenedInput&) { return {}; }
