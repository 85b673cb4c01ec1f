#include "Parameters.h"

namespace
{
    juce::String idAt (size_t index) { return morvelle::toJuceString (morvelle::parameterTable[index].id); }
    juce::String nameAt (size_t index) { return morvelle::toJuceString (morvelle::parameterTable[index].name); }
}

const juce::String channelID = idAt (0);
const juce::String driveID = idAt (1);
const juce::String typeID = idAt (2);
const juce::String noiseID = idAt (3);
const juce::String outputID = idAt (4);
const juce::String oversampleID = idAt (5);
const juce::String mixID = idAt (6);

const juce::String channelName = nameAt (0);
const juce::String driveName = nameAt (1);
const juce::String typeName = nameAt (2);
const juce::String noiseName = nameAt (3);
const juce::String outputName = nameAt (4);
const juce::String oversampleName = nameAt (5);
const juce::String mixName = nameAt (6);
