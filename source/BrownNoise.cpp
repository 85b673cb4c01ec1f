#include "BrownNoise.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

BrownNoise::BrownNoise()
{
    allocateTables();
    fillBuffer (uniformDraw (random));
    readPosition = 0;
}

BrownNoise::BrownNoise (juce::int64 seed) : random (seed)
{
    allocateTables();
    fillBuffer (uniformDraw (random));
    readPosition = 0;
}

namespace
{
    // The framework generator's step, inline: the walk takes one draw per value,
    // and a call per draw is a good part of its cost. The state is the
    // generator's own seed, read before and written back after.
    inline float nextUniform (std::uint64_t& seed) noexcept
    {
        seed = (seed * 0x5deece66dull + 11) & 0xffffffffffffull;
        const auto bits = (std::uint32_t) (seed >> 16);

        // The framework's draw only replaces an exact 1; the value just below it,
        // 1 - 2^-24, would still get through about once in 17 million draws.
        constexpr auto largest = 1.0f - 0x1p-23f;
        return std::min ((float) bits / 4294967296.0f, largest);
    }
}

float BrownNoise::uniformDraw (juce::Random& generator) noexcept
{
    auto seed = (std::uint64_t) generator.getSeed();
    const auto u = nextUniform (seed);
    generator.setSeed ((juce::int64) seed);
    return u;
}

void BrownNoise::allocateTables()
{
    for (auto& table : tables)
        table.values.resize ((size_t) tableSize);
}

void BrownNoise::fillBuffer (float startValue)
{
    if (tablesReady > 0 || buildStep > 0)
        random.setSeed (tables[(size_t) currentTable].seedAfterWalk);

    tablesReady = 0;
    buildStep = 0;

    auto& table = tables[(size_t) currentTable];
    beginWalk (table, startValue);
    walk (table, 1, tableSize);
    normalise (table, 0, tableSize);
}

void BrownNoise::beginWalk (Table& table, float startValue) noexcept
{
    table.values[0] = startValue;
    table.maxValue = startValue;
    table.minValue = startValue;
}

void BrownNoise::walk (Table& table, int from, int to) noexcept
{
    auto* values = table.values.data();
    auto maxValue = table.maxValue;
    auto minValue = table.minValue;

    auto seed = (std::uint64_t) random.getSeed();

    for (int i = from; i < to; ++i)
    {
        const auto u = nextUniform (seed);
        const auto w = (2.0f * u + leak * values[i - 1]) - 1.0f;
        values[i] = w;

        // Strict comparisons keep the first extreme, as a search over the finished walk would.
        if (w > maxValue)
            maxValue = w;
        if (w < minValue)
            minValue = w;
    }

    random.setSeed ((juce::int64) seed);
    table.maxValue = maxValue;
    table.minValue = minValue;

    if (to == tableSize)
    {
        table.lastWalkValue = values[tableSize - 1];
        table.seedAfterWalk = random.getSeed();
    }
}

void BrownNoise::normalise (Table& table, int from, int to) const noexcept
{
    auto* values = table.values.data();
    const auto minValue = table.minValue;
    const auto span = table.maxValue - minValue;

    int i = from;

#if defined(__SSE2__)
    // Four values at a time, each operation the same IEEE operation as below.
    const auto minimum = _mm_set1_ps (minValue), spans = _mm_set1_ps (span), one = _mm_set1_ps (1.0f);
    const auto scale = _mm_set1_pd (0.8);

    for (; i + 4 <= to; i += 4)
    {
        const auto offset = _mm_sub_ps (_mm_loadu_ps (values + i), minimum);
        const auto t = _mm_sub_ps (_mm_div_ps (_mm_add_ps (offset, offset), spans), one);
        const auto low = _mm_cvtpd_ps (_mm_mul_pd (scale, _mm_cvtps_pd (t)));
        const auto high = _mm_cvtpd_ps (_mm_mul_pd (scale, _mm_cvtps_pd (_mm_movehl_ps (t, t))));
        _mm_storeu_ps (values + i, _mm_movelh_ps (low, high));
    }
#endif

    for (; i < to; ++i)
    {
        const auto r = values[i];
        const auto t = ((r - minValue) + (r - minValue)) / span - 1.0f;
        values[i] = (float) (0.8 * (double) t);
    }
}

int BrownNoise::buildAhead (int maxSteps) noexcept
{
    int done = 0;

    while (done < maxSteps && tablesReady < numTables - 1)
    {
        const auto index = (currentTable + 1 + tablesReady) % numTables;
        auto& table = tables[(size_t) index];

        if (buildStep == 0)
        {
            // The refill's own draw: the new walk starts where the previous one ended, pushed up by it.
            const auto& previous = tables[(size_t) ((index + numTables - 1) % numTables)];
            beginWalk (table, uniformDraw (random) + previous.lastWalkValue);
            ++buildStep;
            ++done;
        }
        else if (buildStep < tableSize)
        {
            const auto steps = std::min (maxSteps - done, tableSize - buildStep);
            walk (table, buildStep, buildStep + steps);
            buildStep += steps;
            done += steps;
        }
        else
        {
            const auto steps = std::min (maxSteps - done, stepsPerTable - buildStep);
            const auto from = buildStep - tableSize;
            normalise (table, from, from + steps);
            buildStep += steps;
            done += steps;

            if (buildStep == stepsPerTable)
            {
                buildStep = 0;
                ++tablesReady;
            }
        }
    }

    return done;
}

void BrownNoise::startNextTable() noexcept
{
    if (tablesReady == 0)
        counters.catchUp += buildAhead (stepsPerTable - buildStep);

    currentTable = (currentTable + 1) % numTables;
    --tablesReady;
    readPosition = 0;
}

void BrownNoise::prepareNextValues (int count) noexcept
{
    // Two steps per value build one table per table read. Nothing beyond the two
    // queued tables can be built, so larger budgets are capped there.
    const auto budget = (int) std::min<juce::int64> (2 * (juce::int64) std::max (count, 0),
                                                     (juce::int64) (numTables - 1) * stepsPerTable);

    counters.lastPrepare = buildAhead (budget);
    counters.largestPrepare = std::max (counters.largestPrepare, counters.lastPrepare);
}
