#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// A low-level noise floor: a leaky random walk, normalised table by table into
// [-0.8, 0.8] and handed out one value at a time.
//
// Building a table is about 40000 steps of work, far more than one small audio
// block can absorb. So the next table is built a share at a time by
// prepareNextValues() while the current one is read, and is ready when the
// current one runs out. The values are exactly those of building each table at
// once at that moment: only this class draws from its generator, so the draws can
// be taken early as long as they are taken in the same order.
class BrownNoise
{
public:
    static constexpr int tableSize = 20001;

    // Seeds the generator from the system; the first table is ready on return.
    BrownNoise();

    // A fixed seed gives a repeatable sequence (tests, offline rendering).
    explicit BrownNoise (juce::int64 seed);

    // Rebuilds the current table from a new walk starting at `startValue`, at once.
    // The read position is left for the caller to rewind. Look-ahead work on later
    // tables is dropped and the generator wound back, so the draws continue as if
    // no work had been done ahead.
    void fillBuffer (float startValue);

    // The next table value. If the next table is not complete when the current one
    // runs out, it is finished here: never wrong, only slower.
    float getNextSample() noexcept
    {
        if (readPosition >= tableSize)
            startNextTable();

        return tables[(size_t) currentTable].values[(size_t) readPosition++];
    }

    // The next values in order, as many as follow one another in the current table:
    // at most `count`, and at least one when `count` is positive. `count` is set to
    // how many were taken. The same values as that many getNextSample() calls.
    const float* takeNextValues (int& count) noexcept
    {
        if (readPosition >= tableSize)
            startNextTable();

        count = juce::jlimit (0, tableSize - readPosition, count);
        const auto* values = tables[(size_t) currentTable].values.data() + readPosition;
        readPosition += count;
        return values;
    }

    // Called once per block before `count` values are taken: builds the part of
    // the next table that keeps it ahead of the reader, two steps per value.
    void prepareNextValues (int count) noexcept;

    // One uniform draw in [0, 1 - 2^-23]: the generator's next 32 bits over 2^32, capped.
    static float uniformDraw (juce::Random& generator) noexcept;

    // Steps of table building done (one step = one walk value or one normalised
    // value), so that tests and benchmarks can see where the work lands.
    struct WorkCounters
    {
        int lastPrepare = 0;
        int largestPrepare = 0;
        juce::int64 catchUp = 0; // done inside getNextSample because a table was not ready
    };

    const WorkCounters& getWorkCounters() const noexcept { return counters; }

private:
    struct Table
    {
        // The walk, overwritten value by value with its normalised form.
        std::vector<float> values;
        float maxValue = 0.0f;
        float minValue = 0.0f;
        float lastWalkValue = 0.0f;
        juce::int64 seedAfterWalk = 0;
    };

    static constexpr int stepsPerTable = 2 * tableSize;

    // Three tables: the one being read, at most two complete ones queued behind it,
    // or one complete and one being built. With blocks shorter than a table the
    // builder never has to wait for a table to be freed.
    static constexpr int numTables = 3;

    void allocateTables();
    void beginWalk (Table& table, float startValue) noexcept;
    void walk (Table& table, int from, int to) noexcept;
    void normalise (Table& table, int from, int to) const noexcept;
    int buildAhead (int maxSteps) noexcept;
    void startNextTable() noexcept;

    juce::Random random;
    std::array<Table, numTables> tables;
    int currentTable = 0;
    int readPosition = 0;
    int tablesReady = 0; // complete tables queued after the current one
    int buildStep = 0;   // progress on the table after those: walk steps, then normalisations
    WorkCounters counters;
    const float leak = 0.95f;
};
