#pragma once

// The table morvelle-render --response writes for one pair, as the render tests read it.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace morvelle
{

struct Table
{
    std::vector<double> frequencies, leftDb, rightDb;
};

// The tool's single-pair table: the header, then one row of three numbers per frequency.
inline Table readTable (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trimEnd());
    Table table;

    if (lines.isEmpty() || lines[0] != "frequency_hz,left_db,right_db")
    {
        ADD_FAILURE() << file.getFullPathName() << " starts with " << lines[0];
        return table;
    }

    for (int i = 1; i < lines.size(); ++i)
    {
        juce::StringArray cells;
        cells.addTokens (lines[i], ",", "");

        if (cells.size() != 3)
        {
            ADD_FAILURE() << "row " << i << ": " << lines[i];
            return table;
        }

        table.frequencies.push_back (cells[0].getDoubleValue());
        table.leftDb.push_back (cells[1].getDoubleValue());
        table.rightDb.push_back (cells[2].getDoubleValue());
    }

    return table;
}

} // namespace morvelle
