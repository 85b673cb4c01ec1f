// The mending of JUCE's dsp.ttl, on blocks written the way JUCE's helper writes them.
#include "DspTurtle.h"

#include <gtest/gtest.h>

namespace
{
    // A parameter block as JUCE writes it, with scale points at `values`.
    std::string parameterBlock (const std::string& id, const char* minimum, const char* maximum,
                                const std::vector<std::string>& values)
    {
        std::string block = "plug:" + id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + id + "\" ;\n"
                            "\trdfs:range atom:Float ;\n\tlv2:default 0 ;\n\tlv2:minimum " + minimum + " ;\n"
                            "\tlv2:maximum " + maximum;
        if (! values.empty())
        {
            block += "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint ";
            for (size_t i = 0; i < values.size(); ++i)
                block += (i != 0 ? ", " : "") + std::string ("[\n\t\trdfs:label \"point ") + std::to_string (i)
                       + "\" ;\n\t\trdf:value " + values[i] + " ;\n\t]";
        }
        return block + " .\n\n";
    }

    const std::string header = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n\n";
    const std::string plugin = "<https://example.org/p>\n\ta lv2:Plugin ;\n\tdoap:maintainer [\n"
                               "\t\tfoaf:mbox <support@example.org> ;\n\t] .\n";
}

TEST (DspTurtle, ScalePointsMoveIntoTheParameterUnits)
{
    struct Case
    {
        const char* name;
        const char *minimum, *maximum;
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
        const auto turtle = header + parameterBlock ("a", c.minimum, c.maximum, c.written)
                          + parameterBlock ("b", "0", "12", {}) + plugin;
        const auto result = DspTurtle::scalePointsInParameterUnits (turtle);

        ASSERT_EQ (result.error, "") << c.name;
        EXPECT_EQ (result.turtle, header + parameterBlock ("a", c.minimum, c.maximum, c.expected)
                                    + parameterBlock ("b", "0", "12", {}) + plugin)
            << c.name;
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
    const Case cases[] = {
        { "points neither normalised nor in units", parameterBlock ("a", "0", "3", { "0", "2", "1", "3" }),
          "plug:a: scale points that are neither normalised nor in the parameter's units" },
        { "a value that is not a number", parameterBlock ("a", "0", "3", { "0", "x", "1", "3" }),
          "plug:a: a scale point's value is not a number" },
        { "no maximum", "plug:a\n\ta lv2:Parameter ;\n\tlv2:minimum 0 ;\n\tlv2:scalePoint [ rdf:value 0 ; ], [ rdf:value 1 ; ] .\n\n",
          "plug:a: an enumerated parameter without a minimum, a maximum or two scale points" },
        { "no end", "plug:a\n\ta lv2:Parameter ;\n\tlv2:minimum 0 ;\n", "a parameter's block has no end" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DspTurtle::scalePointsInParameterUnits (header + c.block).error, c.error) << c.name;
}

TEST (DspTurtle, TheMaintainersAddressBecomesAMailtoUri)
{
    const auto mended = DspTurtle::mailboxAsMailto (header + plugin);
    EXPECT_NE (mended.find ("foaf:mbox <mailto:support@example.org> ;"), std::string::npos) << mended;
    EXPECT_EQ (DspTurtle::mailboxAsMailto (mended), mended);
}
