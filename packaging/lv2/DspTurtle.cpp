/*
 * Rewrites the Turtle text JUCE generates for the LV2 bundle by exact string matching: scale
 * points move into parameter units, mailbox addresses gain a mailto scheme, the plug-in is also
 * typed as a project, enumeration properties leave parameter blocks, UI feature lists are trimmed
 * and the unnamed program preset is dropped. Each function takes the whole text and returns a new
 * copy with an error text, empty on success, instead of throwing. Parameter blocks run from
 * parameterHeader to the next " .\n", so a layout unlike JUCE's is reported rather than guessed
 * at.
 */
#include "DspTurtle.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

namespace morvelle
{

namespace
{
    constexpr std::string_view parameterHeader = "\n\ta lv2:Parameter ;\n";
    constexpr std::string_view valueKey = "rdf:value ";
    // Characters that end a number token: space, tab, semicolon or newline.
    constexpr std::string_view numberEnd = " \t;\n";

    // Succeeds only when the whole text is one number: "2.5" parses, while "2.5 ;" and an empty
    // text do not.
    std::optional<double> parseNumber (std::string_view text)
    {
        double value = 0.0;
        const auto [last, error] = std::from_chars (text.data(), text.data() + text.size(), value);
        if (error != std::errc() || last != text.data() + text.size())
            return std::nullopt;
        return value;
    }

    std::optional<double> numberAfter (std::string_view block, std::string_view key)
    {
        const auto found = block.find (key);
        if (found == std::string_view::npos)
            return std::nullopt;

        const auto start = found + key.size();
        // Only the key's first occurrence counts; with no terminator after it, npos makes the
        // number run to the block's end.
        return parseNumber (block.substr (start, block.find_first_of (numberEnd, start) - start));
    }

    std::string turtleNumber (double value)
    {
        // Whole values print without a decimal point, 4.0 as "4", and the 1e15 bound keeps the
        // cast within long long's range; other values use to_chars' shortest round-trip form, 0.25
        // as "0.25".
        if (value == std::floor (value) && std::abs (value) < 1.0e15)
            return std::to_string ((long long) value);

        char text[32];
        const auto [last, error] = std::to_chars (text, text + sizeof (text), value);
        return std::string (text, last);
    }

    // Rewrites the scale points of one parameter's block; returns an error text or "".
    std::string fixBlock (std::string& block, int& parametersFixed)
    {
        struct Point
        {
            size_t start, length;
            double value;
        };
        std::vector<Point> points;

        // Collects every rdf:value in the block in written order; a point's position k in that
        // order fixes the value it should have.
        for (auto found = block.find (valueKey); found != std::string::npos; found = block.find (valueKey, found + 1))
        {
            const auto start = found + valueKey.size();
            const auto length = block.find_first_of (numberEnd, start) - start;
            const auto value = parseNumber (std::string_view (block).substr (start, length));
            if (! value)
                return "a scale point's value is not a number";

            points.push_back ({ start, length, *value });
        }

        // A block without scale points is not enumerated and is left as it is.
        if (points.empty())
            return {};

        const auto minimum = numberAfter (block, "lv2:minimum ");
        const auto maximum = numberAfter (block, "lv2:maximum ");
        if (! minimum || ! maximum || points.size() < 2)
            return "an enumerated parameter without a minimum, a maximum or two scale points";

        const auto last = (double) (points.size() - 1);
        // Point k in units is min + k·(max − min)/(count − 1): min 0, max 4 and five points give
        // 0, 1, 2, 3, 4, where normalised values would be 0, 0.25, 0.5, 0.75, 1.
        const auto inUnits = [&] (size_t k) { return *minimum + (double) k * (*maximum - *minimum) / last; };
        // Tolerance is 1e-5 of b's size but never below 1e-5 absolute, so values near zero still
        // compare.
        const auto near = [] (double a, double b) { return std::abs (a - b) <= 1.0e-5 * std::max (1.0, std::abs (b)); };

        auto allInUnits = true, allNormalised = true;
        for (size_t k = 0; k < points.size(); ++k)
        {
            allInUnits = allInUnits && near (points[k].value, inUnits (k));
            allNormalised = allNormalised && near (points[k].value, (double) k / last);
        }

        // Blocks already in units stay as they are and are not counted; a block that fits both,
        // such as min 0 and max 1 with points 0 and 1, counts as in units.
        if (allInUnits)
            return {};
        if (! allNormalised)
            return "scale points that are neither normalised nor in the parameter's units";

        // Back to front, so that the earlier positions stay valid.
        for (auto k = points.size(); k-- > 0;)
            block.replace (points[k].start, points[k].length, turtleNumber (inUnits (k)));

        ++parametersFixed;
        return {};
    }

    // Replaces `juceText` with `rightText` where JUCE wrote it, once. A file that has
    // neither is not as this mend knows it.
    DspTurtle::Mend replaceKnown (const std::string& turtle, std::string_view juceText, std::string_view rightText,
                                  const char* what)
    {
        // The mend starts as an unchanged copy, so every error path returns the text as it came.
        DspTurtle::Mend mend { turtle, {} };
        const auto found = turtle.find (juceText);

        // Neither text present is an error; only the right text present means the mend is already
        // applied, and the text passes unchanged.
        if (found == std::string::npos)
        {
            if (turtle.find (rightText) == std::string::npos)
                mend.error = std::string (what) + ": not as JUCE writes it";
        }
        else if (turtle.find (juceText, found + 1) != std::string::npos)
            mend.error = std::string (what) + ": written more than once";
        else
            mend.turtle.replace (found, juceText.size(), rightText);

        return mend;
    }

    size_t count (const std::string& text, std::string_view part)
    {
        size_t n = 0;
        // Resuming at found + 1 counts overlapping occurrences too.
        for (auto found = text.find (part); found != std::string::npos; found = text.find (part, found + 1))
            ++n;
        return n;
    }
}

namespace DspTurtle
{
    Result scalePointsInParameterUnits (const std::string& dspTurtle)
    {
        Result result;
        result.turtle = dspTurtle;

        for (size_t position = 0;;)
        {
            const auto header = result.turtle.find (parameterHeader, position);
            if (header == std::string::npos)
                break;

            // Each parameter's block ends with the first full stop that closes a statement.
            const auto end = result.turtle.find (" .\n", header);
            if (end == std::string::npos)
            {
                result.error = "a parameter's block has no end";
                return result;
            }

            // The parameter's name is the whole line before its header, taken from the previous
            // newline, or from the start when the header opens the text.
            const auto nameStart = header == 0 ? 0 : result.turtle.rfind ('\n', header - 1) + 1;
            const auto name = result.turtle.substr (nameStart, header - nameStart);
            auto block = result.turtle.substr (header, end - header);

            if (auto error = fixBlock (block, result.parametersFixed); ! error.empty())
            {
                result.error = name + ": " + error;
                return result;
            }

            // The search resumes after the rewritten block, whose length can differ once numbers
            // are replaced; on an error return, earlier blocks stay rewritten.
            result.turtle.replace (header, end - header, block);
            position = header + block.size();
        }

        return result;
    }

    std::string mailboxAsMailto (const std::string& dspTurtle)
    {
        constexpr std::string_view key = "foaf:mbox <";
        auto turtle = dspTurtle;

        for (auto found = turtle.find (key); found != std::string::npos; found = turtle.find (key, found + 1))
        {
            const auto start = found + key.size();
            const auto end = turtle.find ('>', start);
            const auto address = std::string_view (turtle).substr (start, end - start);

            // Adds mailto: only to addresses with no colon, that is with no scheme yet, so a
            // second run changes nothing; an unclosed bracket is left alone.
            if (end != std::string::npos && address.find (':') == std::string_view::npos)
                turtle.insert (start, "mailto:");
        }

        return turtle;
    }

    Mend pluginAsProject (const std::string& dspTurtle)
    {
        // Adds doap:Project to the plug-in's classes, once, at the statement whose next line is
        // doap:name.
        return replaceKnown (dspTurtle, "\ta lv2:Plugin ;\n\tdoap:name ", "\ta lv2:Plugin , doap:Project ;\n\tdoap:name ",
                             "the plug-in's classes");
    }

    Mend noEnumerationOnParameters (const std::string& dspTurtle)
    {
        constexpr std::string_view juceText = "\tlv2:portProperty lv2:enumeration ;\n";
        Mend mend { dspTurtle, {} };

        for (size_t position = 0;;)
        {
            const auto header = mend.turtle.find (parameterHeader, position);
            if (header == std::string::npos)
                return mend;

            const auto end = mend.turtle.find (" .\n", header);
            if (end == std::string::npos)
            {
                mend.error = "a parameter's block has no end";
                return mend;
            }

            auto block = mend.turtle.substr (header, end - header);
            // Removes one JUCE-written enumeration line per parameter block; any portProperty or
            // enumeration still left afterwards is an error, so a block holding a second such line
            // fails.
            if (const auto found = block.find (juceText); found != std::string::npos)
                block.erase (found, juceText.size());

            if (block.find ("lv2:portProperty") != std::string::npos || block.find ("lv2:enumeration") != std::string::npos)
            {
                mend.error = "a parameter's port properties are not as JUCE writes them";
                return mend;
            }

            mend.turtle.replace (header, end - header, block);
            position = header + block.size();
        }
    }

    Mend uiFeaturesInTheirLists (const std::string& uiTurtle)
    {
        // Each list as JUCE writes it on Linux, and as it should be.
        constexpr std::string_view juceExtensionData = "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n"
                                                       "\t\tui:noUserResize ,\n\t\tui:resize ;\n";
        constexpr std::string_view rightExtensionData = "\tlv2:extensionData\n\t\tui:idleInterface ,\n\t\topts:interface ,\n"
                                                        "\t\tui:resize ;\n";
        // First drops ui:noUserResize from the extension-data list; an error there stops the rest.
        auto mend = replaceKnown (uiTurtle, juceExtensionData, rightExtensionData, "the UI's extension data");
        if (! mend.error.empty())
            return mend;

        // The first optional feature is ui:noUserResize or ui:resize, as the editor is.
        for (const auto* resize : { "ui:noUserResize", "ui:resize" })
        {
            const auto juceFeatures = std::string ("\tlv2:optionalFeature\n\t\t") + resize + " ,\n\t\topts:interface ,\n\t\topts:options ;\n";
            const auto rightFeatures = std::string ("\tlv2:optionalFeature\n\t\t") + resize + " ,\n\t\topts:options ;\n";
            // Whichever resize variant the text holds, in JUCE's form or already mended, decides
            // the list, which loses opts:interface.
            if (mend.turtle.find (juceFeatures) != std::string::npos || mend.turtle.find (rightFeatures) != std::string::npos)
                return replaceKnown (mend.turtle, juceFeatures, rightFeatures, "the UI's optional features");
        }

        mend.error = "the UI's optional features: not as JUCE writes them";
        return mend;
    }

    Mend noUnnamedProgramPreset (const std::string& manifestTurtle)
    {
        // Matches one preset whose label is empty and whose only state is Program 0; the
        // back-reference \1 requires the same URI prefix in the subject, in appliesTo and in the
        // state key, and format_first_only removes only the first match.
        static const std::regex unnamedProgram ("<([^>]+):preset1>\n\ta pset:Preset ;\n\tlv2:appliesTo <\\1> ;\n"
                                                "\trdfs:label \"\" ;\n\tstate:state \\[ <\\1:Program> \"0\"\\^\\^xsd:int ; \\] \\.\n\n");
        Mend mend { std::regex_replace (manifestTurtle, unnamedProgram, "", std::regex_constants::format_first_only), {} };

        // Any pset:Preset left after that removal, including an unnamed one in another layout, is
        // an error.
        if (count (mend.turtle, "pset:Preset ;") != 0)
            mend.error = "presets other than one unnamed program's";
        return mend;
    }
}

} // namespace morvelle
