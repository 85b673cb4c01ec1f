/*
 * Turns command-line settings, given by string ID with plain values, into the normalised values a
 * hosted instance takes, and describes the parameters for the user. Plain ranges are built once
 * from parameterTable into a static list of Range entries. Each ID is looked up there for its
 * bounds, and in the instance through findParameter for its parameter. normalisedValue accepts a
 * plain number inside the range, or a value text that the parameter turns back into the same text;
 * anything else throws RenderError listing the accepted values.
 */
#include "ParameterSettings.h"

#include "Parameters.h"
#include "RenderError.h"

#include <charconv>
#include <cmath>

namespace morvelle
{

namespace ParameterSettings
{
    namespace
    {
        // A host sees only normalised values: the plain ranges come from the plug-in's own
        // table, held in double as the tool computes with them.
        struct Range
        {
            juce::String id;
            double lowest, highest;
            bool wholeNumbers;
            std::string_view unit;

            explicit Range (const ParameterFacts& facts)
                : id (toJuceString (facts.id)),
                  lowest (facts.minimum),
                  highest (facts.maximum),
                  wholeNumbers (facts.hasWholeValues()),
                  unit (facts.unit)
            {
            }
        };

        const std::vector<Range>& allRanges()
        {
            // Built on the first call and never changed afterwards, so the pointers that rangeFor
            // returns stay valid for the rest of the program; C++ makes this static initialisation
            // thread-safe.
            static const auto ranges = []
            {
                std::vector<Range> all;
                for (const auto& facts : parameterTable)
                    all.emplace_back (facts);
                return all;
            }();
            return ranges;
        }

        const Range* rangeFor (const juce::String& id)
        {
            // A linear, case-sensitive search; the first entry with an equal ID wins.
            for (const auto& range : allRanges())
                if (id == range.id)
                    return &range;
            return nullptr;
        }

        juce::String validIds()
        {
            juce::StringArray ids;
            for (const auto& range : allRanges())
                ids.add (range.id);
            return ids.joinIntoString (", ");
        }

        // JUCE's VST3 wrapper derives a parameter's VST3 ID from its string ID this way.
        juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id)
        {
            // hashCode is a signed int, and masking clears its sign bit, so the decimal text is
            // never negative.
            const auto vst3Id = juce::String (id.hashCode() & 0x7fffffff);

            // Parameters that are not HostedAudioProcessorParameter are skipped; nullptr means no
            // parameter carries that ID.
            for (auto* parameter : instance.getParameters())
                if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
                    if (hosted->getParameterID() == vst3Id)
                        return parameter;

            return nullptr;
        }

        // Whole values print without decimals and others with two: 6.0 gives "6" and 1.234 gives
        // "1.23".
        juce::String formatNumber (double value) { return juce::String (value, value == std::round (value) ? 0 : 2); }

        float normalisedFromPlain (const Range& range, double plain)
        {
            // A linear map. For a range of -12 to 12, plain 0 gives 0.5 and -12 gives 0.
            return (float) ((plain - range.lowest) / (range.highest - range.lowest));
        }

        // A plain decimal number and nothing else: no blanks, no "inf" or "nan", no hex.
        std::optional<double> parseNumber (const juce::String& text)
        {
            const auto utf8 = text.toStdString();

            // The character filter rejects blanks, letters other than e and E, and so inf, nan and
            // hex, before from_chars sees the text.
            if (utf8.empty() || utf8.find_first_not_of ("+-.0123456789eE") != std::string::npos)
                return {};

            // from_chars does not accept a leading plus sign, so it is stepped over.
            const auto* begin = utf8.data() + (utf8[0] == '+' ? 1 : 0);
            const auto* end = utf8.data() + utf8.size();
            double value = 0.0;
            const auto [next, error] = std::from_chars (begin, end, value);

            // Requiring `next == end` refuses trailing text: "1.2.3" stops after "1.2", and "1e"
            // stops after "1".
            if (error != std::errc() || next != end)
                return {};

            return value;
        }

        // The value texts of a parameter with whole-number values, lowest first.
        juce::StringArray valueTexts (juce::AudioProcessorParameter& parameter, const Range& range)
        {
            juce::StringArray texts;

            // One text for each whole value from lowest to highest, so a range of 0 to 3 yields
            // four texts.
            for (auto plain = range.lowest; plain <= range.highest; plain += 1.0)
                texts.add (parameter.getText (normalisedFromPlain (range, plain), 1024));

            return texts;
        }

        juce::String acceptedValues (juce::AudioProcessorParameter& parameter, const Range& range)
        {
            auto numbers = formatNumber (range.lowest) + " to " + formatNumber (range.highest);

            if (! range.wholeNumbers)
                return numbers;

            auto texts = valueTexts (parameter, range);

            // Blank-containing and empty texts are quoted so their bounds stay visible in the
            // comma-separated list.
            for (auto& text : texts)
                if (text.containsChar (' ') || text.isEmpty())
                    text = quoted (text);

            // Long lists keep the first two texts and the last. With 12 texts this gives the
            // number range, then texts[0], texts[1] ... texts[11].
            if (texts.size() > 8)
                return numbers + ", or " + texts[0] + ", " + texts[1] + " ... " + texts[texts.size() - 1];

            return numbers + ", or " + texts.joinIntoString (", ");
        }

        float normalisedValue (juce::AudioProcessorParameter& parameter, const Range& range, const juce::String& value)
        {
            const auto& id = range.id;

            if (const auto plain = parseNumber (value))
            {
                // The range is checked first, so 99 for a 0-to-15 parameter is reported as out of
                // range before any whole-number test.
                if (*plain < range.lowest || *plain > range.highest)
                    throw RenderError (id + ": " + value + " is out of range (" + formatNumber (range.lowest)
                                       + " to " + formatNumber (range.highest) + ")");

                // A whole-number parameter refuses fractions: 2.5 throws, while 2.0 passes and
                // maps exactly like 2.
                if (range.wholeNumbers && *plain != std::round (*plain))
                    throw RenderError (id + ": " + value + " is not one of its values ("
                                       + acceptedValues (parameter, range) + ")");

                return normalisedFromPlain (range, *plain);
            }

            // A value text counts only when it comes back unchanged: the plug-in reads an
            // unknown text as the lowest value, so "a" must not quietly become type S.
            const auto normalised = parameter.getValueForText (value);

            if (parameter.getText (normalised, 1024) == value)
                return normalised;

            juce::String hint;

            // A hint is offered only when the input differs from a real value text by surrounding
            // blanks, such as " A" for "A". When several texts match, the last one found is named.
            if (range.wholeNumbers)
                for (const auto& text : valueTexts (parameter, range))
                    if (text != value && text.trim() == value.trim())
                        hint = "; did you mean " + quoted (text) + "?";

            throw RenderError (id + ": " + quoted (value) + " is neither a number nor a value of " + id + " ("
                               + acceptedValues (parameter, range) + ")" + hint);
        }
    }

    void checkIds (const std::vector<RenderOptions::Setting>& settings)
    {
        // Stops at the first unknown ID; an empty list passes.
        for (const auto& setting : settings)
            if (rangeFor (setting.id) == nullptr)
                throw RenderError ("unknown parameter " + quoted (setting.id) + " (valid IDs: " + validIds() + ")");
    }

    void checkInstanceHasAll (juce::AudioPluginInstance& instance, const juce::File& bundle)
    {
        // Every table ID must be present, so an instance lacking any one is refused before any
        // setting is applied.
        for (const auto& range : allRanges())
            if (findParameter (instance, range.id) == nullptr)
                throw RenderError ("the plug-in in " + bundle.getFullPathName() + " has no parameter "
                                   + quoted (range.id) + ": it is not Morvelle Analog Console");
    }

    void apply (juce::AudioPluginInstance& instance, const std::vector<RenderOptions::Setting>& settings)
    {
        checkIds (settings);

        // Changes are applied in the order given, so when an ID appears twice, the later value is
        // the one left in place.
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> changes;

        for (const auto& setting : settings)
        {
            auto* parameter = findParameter (instance, setting.id);
            jassert (parameter != nullptr); // checkInstanceHasAll() comes first
            // checkIds has accepted every ID above, so rangeFor cannot return nullptr here.
            changes.emplace_back (parameter, normalisedValue (*parameter, *rangeFor (setting.id), setting.value));
        }

        for (const auto& [parameter, normalised] : changes)
            parameter->setValueNotifyingHost (normalised);
    }

    double plainValue (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& value)
    {
        // This check makes the dereference of rangeFor on the next line valid.
        checkIds ({ { id, value } });
        const auto& range = *rangeFor (id);
        auto* parameter = findParameter (instance, id);
        jassert (parameter != nullptr);
        // The value goes through the float normalised form and back. Whole-number parameters are
        // rounded, so 3 in a 0-to-15 range returns exactly 3 rather than a nearby float.
        const auto plain = range.lowest + normalisedValue (*parameter, range, value) * (range.highest - range.lowest);
        return range.wholeNumbers ? std::round (plain) : plain;
    }

    juce::String valueText (juce::AudioPluginInstance& instance, const juce::String& id, double plain)
    {
        // The empty value only fills the Setting; just the ID is checked.
        checkIds ({ { id, {} } });
        const auto& range = *rangeFor (id);
        auto* parameter = findParameter (instance, id);
        jassert (parameter != nullptr);
        // `plain` is used as given, with no range or whole-number check.
        return parameter->getText (normalisedFromPlain (range, plain), 1024);
    }

    juce::AudioProcessorParameter* find (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        return findParameter (instance, id);
    }

    juce::String currentText (juce::AudioPluginInstance& instance, const juce::String& id)
    {
        auto* parameter = findParameter (instance, id);
        // A missing parameter yields an empty string instead of an error.
        return parameter != nullptr ? parameter->getCurrentValueAsText().trim() : juce::String();
    }

    juce::String describe (juce::AudioPluginInstance& instance)
    {
        struct Row
        {
            juce::String id, name, values, defaultText;
        };

        // The header row is counted when the column widths are measured.
        std::vector<Row> rows { { "ID", "Name", "Values", "Default" } };

        for (const auto& range : allRanges())
        {
            auto* parameter = findParameter (instance, range.id);

            // Parameters the instance lacks are left out of the table rather than failing the
            // listing.
            if (parameter == nullptr)
                continue;

            auto values = acceptedValues (*parameter, range);

            if (! range.unit.empty())
                values << " " << toJuceString (range.unit);

            // The normalised default is shown as the parameter's own display text.
            auto defaultText = parameter->getText (parameter->getDefaultValue(), 1024);

            if (defaultText.containsChar (' '))
                defaultText = quoted (defaultText);

            rows.push_back ({ range.id, parameter->getName (1024), values, defaultText });
        }

        // Each width is the longest entry in its column, header included; the last column is not
        // padded.
        int idWidth = 0, nameWidth = 0, valuesWidth = 0;

        for (const auto& row : rows)
        {
            idWidth = juce::jmax (idWidth, row.id.length());
            nameWidth = juce::jmax (nameWidth, row.name.length());
            valuesWidth = juce::jmax (valuesWidth, row.values.length());
        }

        juce::String table;

        for (const auto& row : rows)
            table << row.id.paddedRight (' ', idWidth + 2) << row.name.paddedRight (' ', nameWidth + 2)
                  << row.values.paddedRight (' ', valuesWidth + 2) << row.defaultText << "\n";

        return table;
    }
}

} // namespace morvelle
