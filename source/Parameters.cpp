#include "Parameters.h"

const juce::String channelID { "channel" };
const juce::String driveID { "drive" };
const juce::String typeID { "type" };
const juce::String noiseID { "noise" };
const juce::String outputID { "output" };
const juce::String oversampleID { "oversample" };
const juce::String mixID { "mix" };

const juce::String channelName { "Channel" };
const juce::String driveName { "Drive" };
const juce::String typeName { "Type" };
const juce::String noiseName { "Noise" };
const juce::String outputName { "Output" };
const juce::String oversampleName { "Oversample" };
const juce::String mixName { "Mix" };
