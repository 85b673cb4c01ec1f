#pragma once

// The VST3 interfaces, as the framework's own VST3 client includes them (their
// definitions are compiled once, into that client).
#include <juce_core/system/juce_CompilerWarnings.h>
#include <juce_core/system/juce_TargetPlatform.h>

#ifndef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
    #define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#endif
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
