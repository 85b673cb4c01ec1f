#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace morvelle
{

// A problem with what the user asked for: a bad argument, an unusable input, state
// file or plug-in bundle. The tool prints the message on one line and exits with 2.
struct RenderError : std::runtime_error
{
    explicit RenderError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
};

// Quotes a file name or a user's text so that blanks and empty texts stay visible.
inline juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }

} // namespace morvelle
