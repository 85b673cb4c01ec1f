#include "InputFile.h"

#include "RenderError.h"

namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;
}

OpenedInput openInput (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (! file.exists())
        throw RenderError ("cannot read " + name + ": no such file");

    if (file.isDirectory())
        throw RenderError ("cannot read " + name + ": it is a directory");

    if (juce::FileInputStream stream (file); ! stream.openedOk())
        throw RenderError ("cannot read " + name + ": " + stream.getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        throw RenderError (name + " is not in a supported format (WAV, AIFF or FLAC)");

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
        throw RenderError (name + " has a sample rate of " + juce::String (reader->sampleRate)
                           + " Hz; the plug-in runs at 8000 to 768000 Hz");

    OpenedInput opened;
    opened.declaredLength = reader->lengthInSamples;
    opened.length = opened.declaredLength;
    opened.reader = std::move (reader);
    return opened;
}

juce::String shortfallNote (const juce::File& file, const OpenedInput& input)
{
    if (input.length >= input.declaredLength)
        return {};

    auto note = file.getFullPathName() + " ends after " + juce::String (input.length) + " of its "
                + juce::String (input.declaredLength) + " declared frames; rendering the frames present";

    if (input.reader != nullptr)
        note << " (" << juce::String ((double) input.length / input.reader->sampleRate, 2) << " s)";

    return note;
}
