#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;         // frames to render: those actually in the file
    juce::int64 declaredLength = 0; // what the header claims
};

// Throws RenderError for a file the tool cannot render.
OpenedInput openInput (const juce::File& file);

// One line about a file shorter than its header says, or an empty string.
juce::String shortfallNote (const juce::File& file, const OpenedInput& input);
