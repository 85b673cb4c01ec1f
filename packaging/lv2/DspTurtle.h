#pragma once

#include <string>

namespace morvelle
{

// Mends faults in the Turtle files that JUCE 7's LV2 helper writes. Each function
// rewrites only text exactly as JUCE writes it and leaves a file that is already right
// as it is, so running them twice, or on a writer that has them right, changes
// nothing; text that is neither is reported, never guessed at.
namespace DspTurtle
{
    struct Mend
    {
        std::string turtle; // the rewritten file
        std::string error;  // set when the text is neither as JUCE writes it nor right
    };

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

    // dsp.ttl: doap:maintainer and doap:release describe a doap:Project, which the
    // plug-in is then declared to be as well.
    Mend pluginAsProject (const std::string& dspTurtle);

    // dsp.ttl: lv2:enumeration is a property of ports, and JUCE gives it to enumerated
    // parameters too; there it goes (the scale points stay, which hosts list).
    Mend noEnumerationOnParameters (const std::string& dspTurtle);

    // ui.ttl: ui:noUserResize is a feature, not extension data, and opts:interface is
    // extension data, not a feature: each goes from the list it does not belong in.
    Mend uiFeaturesInTheirLists (const std::string& uiTurtle);

    // manifest.ttl: JUCE makes a preset of each program. A plug-in with one unnamed
    // program gets a preset with an empty name (a blank entry in hosts' preset lists)
    // that only selects that program; it goes. A named program, or more than one, is
    // reported: those presets deserve a look before they are kept or dropped.
    Mend noUnnamedProgramPreset (const std::string& manifestTurtle);
}

} // namespace morvelle
