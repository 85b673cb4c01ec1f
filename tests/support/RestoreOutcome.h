#pragma once

#include "FramedState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace morvelle
{

// What restoring a state block gives, as one line by which builds of different releases
// can be compared: whether the block was taken, each parameter's value afterwards, and
// the text of the block the plug-in then writes. Used in-process by the tests and through
// JUCE's VST3 hosting by the probe that records what an earlier release gives.
namespace RestoreOutcome
{
    using Restore = std::function<void (const juce::MemoryBlock&)>;
    using Save = std::function<juce::MemoryBlock()>;

    // Restored before each block, so that a refused block shows as these settings.
    inline juce::MemoryBlock markerBlock()
    {
        const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMETERS>"
                                 "<PARAM id=\"channel\" value=\"7.0\"/><PARAM id=\"drive\" value=\"3.0\"/>"
                                 "<PARAM id=\"mix\" value=\"70.0\"/><PARAM id=\"noise\" value=\"20.0\"/>"
                                 "<PARAM id=\"output\" value=\"-6.0\"/><PARAM id=\"oversample\" value=\"1.0\"/>"
                                 "<PARAM id=\"type\" value=\"1.0\"/></PARAMETERS>";
        return framedState (text);
    }

    // The text of a written block, with tabs, line ends, backslashes and other control
    // bytes escaped so that it stays one field of a line; "(bad frame)" when it is not a
    // block. Bytes after the block (a host's own trailer) are left out.
    inline juce::String textOf (const juce::MemoryBlock& block)
    {
        const auto* bytes = static_cast<const juce::uint8*> (block.getData());
        if (block.getSize() < 9 || std::memcmp (bytes, "VC2!", 4) != 0)
            return "(bad frame)";

        const auto length = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (length > block.getSize() - 9 || bytes[8 + length] != 0)
            return "(bad frame)";

        std::string text;
        for (size_t i = 8; i < 8 + length; ++i)
        {
            const auto c = bytes[i];
            if (c == '\\')
                text += "\\\\";
            else if (c < 0x20 || c == 0x7f)
                text += juce::String::formatted ("\\x%02x", c).toStdString();
            else
                text += (char) c;
        }
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    // The line for a block: "loaded" or "refused", "name=value" for each of the plug-in's
    // parameters in `names` (normalised, to nine digits), and the written text.
    inline juce::String describe (const juce::MemoryBlock& block,
                                  const Restore& restore,
                                  const Save& save,
                                  const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        restore (markerBlock());
        const auto marked = save();
        restore (block);
        const auto written = save();

        juce::StringArray values;
        for (const auto* name : { "Channel", "Drive", "Type", "Noise", "Output", "Oversample", "Mix" })
            for (auto* parameter : parameters)
                if (parameter->getName (100) == name)
                    values.add (juce::String (name) + "=" + juce::String::formatted ("%.9g", (double) parameter->getValue()));

        return juce::String (textOf (written) == textOf (marked) ? "refused" : "loaded") + "\t" + values.joinIntoString (";")
             + "\t" + textOf (written);
    }
}

} // namespace morvelle
