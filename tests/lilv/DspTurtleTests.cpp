// The mending of the Turtle files JUCE writes, on text written the way JUCE's helper writes it.
#include "DspTurtle.h"

#include <gtest/gtest.h>

#include <regex>

namespace morvelle
{

namespace
{
    // A parameter block as JUCE writes it, with scale points at `values`.
    std::string parameterBlock (const std::string& id, const char* minimum, const char* maximum,
                                const std::vector<std::string>& values)
    {
        // The text stops after the maximum's value without its " ;" or " ." so that a block can
        // end here, or continue into the enumeration. The tab before " ;" reproduces JUCE's
        // spacing, and the tests compare whole strings, so a single changed character makes a case
        // fail.
        std::string block = "plug:" + id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + id + "\" ;\n"
                            "\trdfs:range atom:Float ;\n\tlv2:default 0 ;\n\tlv2:minimum " + minimum + " ;\n"
                            "\tlv2:maximum " + maximum;
        // An empty `values` gives a plain parameter with no enumeration and no scale points. Block
        // "b" uses this to show that the mends leave such blocks untouched.
        if (! values.empty())
        {
            // Each point is labelled "point N" by its position. A mend that rewrites values
            // therefore leaves the labels as they were, and only the rdf:value texts differ
            // between the written and the expected block.
            block += "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint ";
            // Points are separated by ", " with nothing before the first, which gives a single
            // lv2:scalePoint statement with a comma-separated list of objects.
            for (size_t i = 0; i < values.size(); ++i)
                block += (i != 0 ? ", " : "") + std::string ("[\n\t\trdfs:label \"point ") + std::to_string (i)
                       + "\" ;\n\t\trdf:value " + values[i] + " ;\n\t]";
        }
        // The blank line after " ." separates blocks, because the tests join blocks and the
        // plug-in text directly.
        return block + " .\n\n";
    }

    // Only the lv2 prefix is declared, although the blocks also use plug:, atom:, rdfs: and
    // others. The cases still expect success, so the mends must work on the text without resolving
    // prefixes.
    const std::string header = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n\n";
    // The plug-in's block comes after the parameters in the scale point cases, where it must come
    // out unchanged. The mailbox test uses it on its own.
    const std::string plugin = "<https://example.org/p>\n\ta lv2:Plugin ;\n\tdoap:maintainer [\n"
                               "\t\tfoaf:mbox <support@example.org> ;\n\t] .\n";
}

TEST (DspTurtle, ScalePointsMoveIntoTheParameterUnits)
{
    // `written` holds the points as they go into the block and `expected` holds what the mended
    // block must carry. For the first case, 0.333333 scaled over 0 to 3 gives 0 + 0.333333 × 3 =
    // 1.
    struct Case
    {
        const char* name;
        const char *minimum, *maximum;
        // With minimum -1 and maximum 0.5 the span is 1.5, so the written point 0.5 becomes -1 +
        // 0.5 × 1.5 = -0.25.
        std::vector<std::string> written, expected;
    };
    const Case cases[] = {
        { "choice of four, as JUCE writes it", "0", "3", { "0", "0.333333", "0.666667", "1" }, { "0", "1", "2", "3" } },
        { "offset and fractional range", "-1", "0.5", { "0", "0.5", "1" }, { "-1", "-0.25", "0.5" } },
        { "two points", "10", "20", { "0", "1" }, { "10", "20" } },
        { "already in units", "0", "3", { "0", "1", "2", "3" }, { "0", "1", "2", "3" } },
    };

    for (const auto& c : cases)
    {
        // Block "b" and the plug-in's block follow the enumerated one. This checks that the mend
        // changes only the scale points of the parameter that has them.
        const auto turtle = header + parameterBlock ("a", c.minimum, c.maximum, c.written)
                          + parameterBlock ("b", "0", "12", {}) + plugin;
        const auto result = DspTurtle::scalePointsInParameterUnits (turtle);

        // An empty error means the mend succeeded. The name follows each assertion so that a
        // failure shows which case broke.
        ASSERT_EQ (result.error, "") << c.name;
        EXPECT_EQ (result.turtle, header + parameterBlock ("a", c.minimum, c.maximum, c.expected)
                                    + parameterBlock ("b", "0", "12", {}) + plugin)
            << c.name;
        // Mending the output again must give the same text. In the first case the mended points 0,
        // 1, 2 and 3 must be recognised as already in units, just like the fourth case, and not be
        // scaled a second time.
        EXPECT_EQ (DspTurtle::scalePointsInParameterUnits (result.turtle).turtle, result.turtle) << c.name << ": twice";
    }
}

TEST (DspTurtle, ABlockNotAsJuceWritesItIsReportedAndNotGuessedAt)
{
    struct Case
    {
        const char* name;
        std::string block;
        const char* error;
    };
    // The first case's points all lie inside 0 to 3 and are whole numbers, yet it is reported.
    // Falling inside the range is therefore not enough to count as being in units.
    const Case cases[] = {
        { "points neither normalised nor in units", parameterBlock ("a", "0", "3", { "0", "2", "1", "3" }),
          "plug:a: scale points that are neither normalised nor in the parameter's units" },
        { "a value that is not a number", parameterBlock ("a", "0", "3", { "0", "x", "1", "3" }),
          "plug:a: a scale point's value is not a number" },
        { "no maximum", "plug:a\n\ta lv2:Parameter ;\n\tlv2:minimum 0 ;\n\tlv2:scalePoint [ rdf:value 0 ; ], [ rdf:value 1 ; ] .\n\n",
          "plug:a: an enumerated parameter without a minimum, a maximum or two scale points" },
        { "no end", "plug:a\n\ta lv2:Parameter ;\n\tlv2:minimum 0 ;\n", "a parameter's block has no end" },
    };

    // Only the error is compared here. What text comes back with a failure is left unchecked.
    for (const auto& c : cases)
        EXPECT_EQ (DspTurtle::scalePointsInParameterUnits (header + c.block).error, c.error) << c.name;
}

TEST (DspTurtle, TheMaintainersAddressBecomesAMailtoUri)
{
    // After the mend, the maintainer's mailbox object reads as a mailto URI.
    const auto mended = DspTurtle::mailboxAsMailto (header + plugin);
    EXPECT_NE (mended.find ("foaf:mbox <mailto:support@example.org> ;"), std::string::npos) << mended;
    // A second pass must not add "mailto:" again.
    EXPECT_EQ (DspTurtle::mailboxAsMailto (mended), mended);
}

namespace
{
    // A plug-in typed only as lv2:Plugin. pluginAsProject must add doap:Project to it, while any
    // other class is refused.
    const std::string pluginAsJuceWritesIt = "<https://example.org/p>\n\ta lv2:Plugin ;\n\tdoap:name \"P\" ;\n";

    const std::string uiAsJuceWritesIt = "<https://example.org/p:UI>\n\tlv2:extensionData\n\t\tui:idleInterface ,\n"
                                         "\t\topts:interface ,\n\t\tui:noUserResize ,\n\t\tui:resize ;\n\n"
                                         "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:interface ,\n\t\topts:options ;\n\n";
    // The correct form keeps ui:noUserResize only among the optional features and opts:interface
    // only among the extension data. Each of them is dropped from the list it was written into by
    // mistake.
    const std::string uiRight = "<https://example.org/p:UI>\n\tlv2:extensionData\n\t\tui:idleInterface ,\n"
                                "\t\topts:interface ,\n\t\tui:resize ;\n\n"
                                "\tlv2:optionalFeature\n\t\tui:noUserResize ,\n\t\topts:options ;\n\n";

    // The manifest's plug-in entry, which must survive when the preset mend drops the preset.
    const std::string manifestPlugin = "<https://example.org/p>\n\ta lv2:Plugin ;\n\trdfs:seeAlso <dsp.ttl> .\n\n";
    // A preset that stores program "0" under the given label. An empty label stands for the one
    // unnamed program, and that is the only kind the mend removes.
    std::string preset (const std::string& label)
    {
        return "<https://example.org/p:preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <https://example.org/p> ;\n"
               "\trdfs:label \"" + label + "\" ;\n"
               "\tstate:state [ <https://example.org/p:Program> \"0\"^^xsd:int ; ] .\n\n";
    }
}

// Each mend of the other faults: JUCE's text is rewritten, right text is left alone (also
// the mend's own output), and anything else fails the build rather than be guessed at.
TEST (DspTurtle, TheOtherFaultsAreMendedOnlyWhereJuceWroteThem)
{
    using Mender = DspTurtle::Mend (*) (const std::string&);
    struct Case
    {
        const char* name;
        // The mend under test, taken as a plain function pointer so that every DspTurtle mend with
        // this signature fits into one table.
        Mender mend;
        // `expected` is empty where an error is expected, because a failing mend's text is never
        // compared.
        std::string written, expected;
        const char* error;
    };

    const auto enumerated = parameterBlock ("a", "0", "3", { "0", "1", "2", "3" });
    auto withoutEnumeration = enumerated;
    // The form noEnumerationOnParameters must produce: the portProperty line is removed and the
    // scale points stay.
    withoutEnumeration.erase (withoutEnumeration.find ("\tlv2:portProperty lv2:enumeration ;\n"),
                              std::string ("\tlv2:portProperty lv2:enumeration ;\n").size());
    auto toggled = enumerated;
    // A second port property next to the enumeration. The mend must refuse it rather than keep or
    // drop one of the two.
    toggled.replace (toggled.find ("lv2:enumeration ;"), std::string ("lv2:enumeration ;").size(), "lv2:enumeration , lv2:toggled ;");

    // The replace lengths, 15 and 12, are the lengths of "ui:noUserResize" and "opts:options".
    // rfind picks the last ui:noUserResize, which is the one in the optional features. In the
    // two-program case, regex_replace gives the second preset its own URI.
    const Case cases[] = {
        { "plug-in as JUCE writes it", DspTurtle::pluginAsProject, pluginAsJuceWritesIt,
          "<https://example.org/p>\n\ta lv2:Plugin , doap:Project ;\n\tdoap:name \"P\" ;\n", "" },
        { "plug-in of another class", DspTurtle::pluginAsProject, "<https://example.org/p>\n\ta lv2:InstrumentPlugin ;\n\tdoap:name \"P\" ;\n",
          "", "the plug-in's classes: not as JUCE writes it" },

        { "enumerated parameter", DspTurtle::noEnumerationOnParameters, header + enumerated + parameterBlock ("b", "0", "12", {}),
          header + withoutEnumeration + parameterBlock ("b", "0", "12", {}), "" },
        { "toggled parameter", DspTurtle::noEnumerationOnParameters, header + toggled, "",
          "a parameter's port properties are not as JUCE writes them" },

        { "UI lists as JUCE writes them", DspTurtle::uiFeaturesInTheirLists, uiAsJuceWritesIt, uiRight, "" },
        { "UI of a resizable editor", DspTurtle::uiFeaturesInTheirLists,
          std::string (uiAsJuceWritesIt).replace (uiAsJuceWritesIt.rfind ("ui:noUserResize"), 15, "ui:resize"),
          std::string (uiRight).replace (uiRight.rfind ("ui:noUserResize"), 15, "ui:resize"), "" },
        { "UI with another feature list", DspTurtle::uiFeaturesInTheirLists,
          std::string (uiAsJuceWritesIt).replace (uiAsJuceWritesIt.find ("opts:options"), 12, "ui:parent"), "",
          "the UI's optional features: not as JUCE writes them" },

        { "one unnamed program", DspTurtle::noUnnamedProgramPreset, manifestPlugin + preset (""), manifestPlugin, "" },
        { "a named program", DspTurtle::noUnnamedProgramPreset, manifestPlugin + preset ("Warm"), "",
          "presets other than one unnamed program's" },
        { "two programs", DspTurtle::noUnnamedProgramPreset,
          manifestPlugin + preset ("") + std::regex_replace (preset (""), std::regex ("preset1"), "preset2"), "",
          "presets other than one unnamed program's" },
    };

    for (const auto& c : cases)
    {
        const auto mended = c.mend (c.written);
        EXPECT_EQ (mended.error, c.error) << c.name;
        // A case with an expected error ends after its error check. Its output and its idempotence
        // are not tested.
        if (*c.error != '\0')
            continue;

        EXPECT_EQ (mended.turtle, c.expected) << c.name;
        // Each successful mend must leave its own output exactly as it is.
        const auto again = c.mend (mended.turtle);
        EXPECT_EQ (again.error, "") << c.name << ": twice";
        EXPECT_EQ (again.turtle, mended.turtle) << c.name << ": twice";
    }
}

} // namespace morvelle
