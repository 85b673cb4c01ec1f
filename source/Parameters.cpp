/*
 * Builds the framework strings for the parameters' IDs and display names declared in the header.
 * Each one is read from the parameter table through its ParameterIndex, so these strings and the
 * table cannot disagree.
 */
#include "Parameters.h"

namespace
{
    using morvelle::ParameterIndex;

    // Converts the table's UTF-8 view into a juce::String. The index picks the row, so reordering
    // the table cannot mix up IDs.
    juce::String idOf (ParameterIndex index) { return morvelle::toJuceString (morvelle::factsOf (index).id); }
    juce::String nameOf (ParameterIndex index) { return morvelle::toJuceString (morvelle::factsOf (index).name); }
}

// Initialised in the same order as the header's declarations and the table's rows.
const juce::String channelID = idOf (ParameterIndex::channel);
const juce::String driveID = idOf (ParameterIndex::drive);
const juce::String typeID = idOf (ParameterIndex::type);
const juce::String noiseID = idOf (ParameterIndex::noise);
const juce::String outputID = idOf (ParameterIndex::output);
const juce::String oversampleID = idOf (ParameterIndex::oversample);
const juce::String mixID = idOf (ParameterIndex::mix);

// Display names as the host shows them, taken from the same rows as the IDs above.
const juce::String channelName = nameOf (ParameterIndex::channel);
const juce::String driveName = nameOf (ParameterIndex::drive);
const juce::String typeName = nameOf (ParameterIndex::type);
const juce::String noiseName = nameOf (ParameterIndex::noise);
const juce::String outputName = nameOf (ParameterIndex::output);
const juce::String oversampleName = nameOf (ParameterIndex::oversample);
const juce::String mixName = nameOf (ParameterIndex::mix);
