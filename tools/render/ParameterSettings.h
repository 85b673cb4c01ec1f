#pragma once

#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace morvelle
{

// The plug-in's parameters as the command line names them: by their string IDs, with
// plain values in the parameter's own units.
namespace ParameterSettings
{
    // Throws RenderError naming the valid IDs when a setting names none of them.
    void checkIds (const std::vector<RenderOptions::Setting>& settings);

    // Converts every value first, so a bad one changes nothing, then hands them to the
    // instance as a host's automation does; they reach the processor at the next block.
    void apply (juce::AudioPluginInstance& instance, const std::vector<RenderOptions::Setting>& settings);

    // Throws RenderError when the instance lacks one of the parameters (a foreign bundle).
    void checkInstanceHasAll (juce::AudioPluginInstance& instance, const juce::File& bundle);

    // The plain value that `value` names, a number or a value text, checked as a setting is.
    double plainValue (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& value);

    // The value text of `plain`, e.g. "5 | 6" for channel 2.
    juce::String valueText (juce::AudioPluginInstance& instance, const juce::String& id, double plain);

    // A table of IDs, names, accepted values and defaults, one parameter a line.
    juce::String describe (juce::AudioPluginInstance& instance);

    // The instance's parameter with this string ID, or nullptr.
    juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& id);

    // The parameter's current value as the plug-in shows it ("5 | 6", "A", "6.00"), without
    // surrounding blanks; empty when the instance lacks it.
    juce::String currentText (juce::AudioPluginInstance& instance, const juce::String& id);
}

} // namespace morvelle
