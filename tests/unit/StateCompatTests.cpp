// Every block of the compatibility corpus restores as the previous release restored it
// (tests/state-compat/previous-release.tsv, recorded through JUCE's VST3 hosting by
// scripts/state-compat-expectations.sh), except where deliberate-differences.tsv says
// otherwise and why.
#include "PluginProcessor.h"
#include "RestoreOutcome.h"

#include <gtest/gtest.h>

#include <map>

namespace morvelle
{

namespace
{
    // The directory comes from the build as MORVELLE_STATE_COMPAT_DIR; both tables and the blocks
    // folder are looked up under it.
    const juce::File corpus { MORVELLE_STATE_COMPAT_DIR };

    // Rows by block name: the rest of each line, split at tabs. Lines starting with '#' are notes.
    std::map<juce::String, juce::StringArray> rowsOf (const juce::File& table)
    {
        std::map<juce::String, juce::StringArray> rows;
        juce::StringArray lines;
        lines.addLines (table.loadFileAsString());
        for (const auto& line : lines)
        {
            if (line.isEmpty() || line.startsWith ("#"))
                continue;
            auto fields = juce::StringArray::fromTokens (line, "\t", "");
            const auto name = fields[0];
            fields.remove (0);
            // If two lines share a block name, the later line replaces the earlier one.
            rows[name] = fields;
        }
        return rows;
    }

    // The outcome is the first three fields after the name, joined again with tabs. A fourth
    // field, which the differences table uses for its reason, is left out of the comparison:
    // "a\tb\tc\twhy" gives "a\tb\tc".
    juce::String outcomeOf (const juce::StringArray& row) { return row[0] + "\t" + row[1] + "\t" + row[2]; }
}

TEST (StateCompatibility, EveryBlockRestoresAsInThePreviousReleaseOrAsADeliberateDifferenceSays)
{
    const auto previous = rowsOf (corpus.getChildFile ("previous-release.tsv"));
    const auto differences = rowsOf (corpus.getChildFile ("deliberate-differences.tsv"));
    auto blocks = corpus.getChildFile ("blocks").findChildFiles (juce::File::findFiles, false, "*.state");
    // The sort makes failures appear in name order. Without the floor of 40, an empty or wrong
    // directory would pass with nothing checked.
    blocks.sort();
    ASSERT_GE (blocks.size(), 40);

    for (const auto& file : blocks)
    {
        const auto name = file.getFileNameWithoutExtension();
        const auto recorded = previous.find (name);
        ASSERT_NE (recorded, previous.end()) << name << " has no row in previous-release.tsv";

        const auto difference = differences.find (name);
        // A row in the differences table takes the place of the recorded row for that block.
        const auto expected = outcomeOf (difference != differences.end() ? difference->second : recorded->second);

        // Each block gets a fresh processor, so no state carries over from the block before it.
        TalvoriAudioProcessor processor;
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        // describe receives the raw block, a way to restore it into this processor, a way to save
        // the processor back, and its parameters. The string it returns must match the three
        // expected fields exactly.
        const auto today = RestoreOutcome::describe (
            block,
            [&] (const juce::MemoryBlock& b) { processor.setStateInformation (b.getData(), (int) b.getSize()); },
            [&]
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                return saved;
            },
            processor.getParameters());

        EXPECT_EQ (today, expected) << name;
    }

    // This loop checks the differences table itself: each entry must name a recorded block, must
    // change that block's outcome, and must give a reason in its fourth field.
    for (const auto& [name, row] : differences)
    {
        ASSERT_NE (previous.find (name), previous.end()) << name;
        EXPECT_NE (outcomeOf (row), outcomeOf (previous.at (name))) << name << " is listed as a difference but is none";
        EXPECT_TRUE (row[3].isNotEmpty()) << name << " needs a reason";
    }
}

} // namespace morvelle
