#pragma once

#include <string>

// Mends two faults in the dsp.ttl that JUCE 7's LV2 helper writes; both functions
// leave a file that is already right as it is, so running them twice, or on a
// writer that has them right, changes nothing.
namespace DspTurtle
{
    struct Result
    {
        std::string turtle;  // the rewritten file
        int parametersFixed = 0;
        std::string error;   // set when a parameter's block is not as JUCE writes it
    };

    // JUCE gives the scale points of an enumerated parameter as normalised values
    // (k / (n - 1) for the k-th of n points), while the parameter's minimum, maximum
    // and default, and every value a host sends or receives through patch:Set, are in
    // the parameter's own units. A host that offers the labels as a list would send
    // 1/35 for channel pair "3 | 4", which the plug-in reads as pair "1 | 2". This puts
    // each scale point into the parameter's units: min + k * (max - min) / (n - 1).
    Result scalePointsInParameterUnits (const std::string& dspTurtle);

    // JUCE writes the maintainer's e-mail address as a bare IRI, which hosts resolve
    // against the bundle's folder ("file:///.../support@..."); it becomes a mailto: IRI.
    std::string mailboxAsMailto (const std::string& dspTurtle);
}
