#pragma once

#include <juce_core/juce_core.h>

// Parameter IDs identify the parameters to the host, in saved states and in the
// editor's attachments: they must never change.
extern const juce::String channelID;
extern const juce::String driveID;
extern const juce::String typeID;
extern const juce::String noiseID;
extern const juce::String outputID;
extern const juce::String oversampleID;
extern const juce::String mixID;

extern const juce::String channelName;
extern const juce::String driveName;
extern const juce::String typeName;
extern const juce::String noiseName;
extern const juce::String outputName;
extern const juce::String oversampleName;
extern const juce::String mixName;
