#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace morvelle
{

// An input file opened for rendering. A recording cut short keeps the length its header
// promised, so the length to render is what the file really holds.
struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 length = 0;         // frames to render: those actually in the file
    juce::int64 declaredLength = 0; // what the header claims
};

// Throws RenderError (one line) for a missing, unreadable, unsupported, empty or undecodable
// file, and for a channel count or sample rate the plug-in is not run at.
OpenedInput openInput (const juce::File& file);

// The one line said about a file shorter than its header ("... ends after N of its M declared
// frames ..."), or an empty string when the file is whole.
juce::String shortfallNote (const juce::File& file, const OpenedInput& input);

} // namespace morvelle
