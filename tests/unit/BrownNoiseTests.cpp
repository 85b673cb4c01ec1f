#include "BrownNoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace morvelle
{

namespace
{
    constexpr int tableSize = 20001;
    constexpr juce::int64 seed = 0x5eed1234;

    // A uniform draw as written: the next 32 bits over 2^32, at most 1 - 2^-23.
    float drawUniform (juce::Random& random) { return std::min (random.nextFloat(), 1.0f - 0x1p-23f); }

    // The seed whose next 32-bit value is `value`: the generator steps its 48-bit
    // state as s' = s * 0x5deece66d + 11 and hands out the top 32 bits, so the state
    // before is (s' - 11) times the multiplier's inverse modulo 2^48.
    juce::int64 seedGiving (std::uint32_t value)
    {
        constexpr std::uint64_t mask = (1ull << 48) - 1, multiplier = 0x5deece66dull;
        std::uint64_t inverse = multiplier; // Newton's iteration doubles the correct low bits each time
        for (int i = 0; i < 6; ++i)
            inverse = (inverse * (2 - multiplier * inverse)) & mask;

        const auto after = (std::uint64_t) value << 16;
        return (juce::int64) (((after - 11) * inverse) & mask);
    }

    // The refill-at-once rules, written out plainly: one walk of 20000 leaky steps,
    // then every value mapped by the walk's own extremes into [-0.8, 0.8].
    std::vector<float> walkFrom (juce::Random& random, float startValue)
    {
        std::vector<float> walk { startValue };

        for (int i = 0; i < tableSize - 1; ++i)
        {
            const float u = drawUniform (random);
            const float twiceU = 2.0f * u;
            const float carried = 0.95f * walk.back();
            const float sum = twiceU + carried;
            walk.push_back (sum - 1.0f);
        }

        return walk;
    }

    std::vector<float> normalise (const std::vector<float>& walk)
    {
        const float maxValue = *std::max_element (walk.begin(), walk.end());
        const float minValue = *std::min_element (walk.begin(), walk.end());
        std::vector<float> table;

        for (const float r : walk)
        {
            const float doubled = (r - minValue) + (r - minValue);
            const float t = doubled / (maxValue - minValue) - 1.0f;
            table.push_back ((float) (0.8 * (double) t));
        }

        return table;
    }

    class ReferenceNoise
    {
    public:
        explicit ReferenceNoise (juce::int64 seedValue) : random (seedValue) { fill (drawUniform (random)); }

        void fill (float startValue)
        {
            walk = walkFrom (random, startValue);
            table = normalise (walk);
        }

        float next()
        {
            if (position == table.size())
            {
                const float u = drawUniform (random);
                fill (u + walk.back());
                position = 0;
            }

            return table[position++];
        }

    private:
        juce::Random random;
        std::vector<float> walk, table;
        size_t position = 0;
    };

    // Takes `total` values the way the processor does: prepare a block, then read it.
    // An empty pattern reads without ever preparing.
    template <typename OnValue>
    void readInBlocks (BrownNoise& noise, const std::vector<int>& blockSizes, int total, OnValue&& onValue)
    {
        int taken = 0;

        for (size_t block = 0; taken < total; ++block)
        {
            const auto count = blockSizes.empty() ? total : std::min (blockSizes[block % blockSizes.size()], total - taken);

            if (! blockSizes.empty())
                noise.prepareNextValues (count);

            for (int i = 0; i < count; ++i)
                onValue (taken++, noise.getNextSample());
        }
    }
}

TEST (BrownNoise, HandsOutExactlyTheValuesOfRefillingAtOnce)
{
    struct Case
    {
        const char* name;
        std::vector<int> blockSizes;
    };
    const Case cases[] = {
        { "one value per block", { 1 } },
        { "64-sample blocks", { 64 } },
        { "512-sample blocks", { 512 } },
        { "mixed and odd sizes", { 1, 64, 512, 127, 4099, 3, 20001, 333 } },
        { "blocks longer than a table", { 45000, 17 } },
        { "never prepared", {} },
    };
    constexpr int total = 4 * tableSize + 1234; // four refills

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BrownNoise noise (seed);
        ReferenceNoise reference (seed);
        int firstMismatch = -1;

        readInBlocks (noise, c.blockSizes, total,
                      [&] (int index, float value)
                      {
                          if (firstMismatch < 0 && value != reference.next())
                              firstMismatch = index;
                      });

        EXPECT_EQ (firstMismatch, -1);
    }
}

TEST (BrownNoise, RunsOfValuesAreTheSameValuesAndStopAtATableEnd)
{
    // Runs asked for across table ends come back shorter; single reads mixed in keep the order.
    BrownNoise noise (seed);
    ReferenceNoise reference (seed);
    const int requests[] = { 512, 7, 1, 4099, 20001, 64, 3 };

    for (int taken = 0, r = 0; taken < 3 * tableSize + 100; ++r)
    {
        auto count = requests[r % std::size (requests)];
        noise.prepareNextValues (count);
        const auto* values = noise.takeNextValues (count);
        ASSERT_GE (count, 1);
        ASSERT_LE (count, requests[r % std::size (requests)]);
        ASSERT_LE ((taken % tableSize) + count, tableSize) << taken;

        for (int k = 0; k < count; ++k)
            ASSERT_EQ (values[k], reference.next()) << taken + k;

        ASSERT_EQ (noise.getNextSample(), reference.next()) << taken + count;
        taken += count + 1;
    }

    auto none = 0;
    noise.takeNextValues (none);
    EXPECT_EQ (none, 0);
    EXPECT_EQ (noise.getNextSample(), reference.next());
}

TEST (BrownNoise, ExplicitFillAfterWorkAheadContinuesTheSameDraws)
{
    // Work on the next tables has already taken draws when fillBuffer is called;
    // the refill must still use the draws the at-once rules would give it.
    BrownNoise noise (seed);
    ReferenceNoise reference (seed);

    for (int i = 0; i < 30000; ++i)
    {
        if (i % 500 == 0)
            noise.prepareNextValues (500);
        ASSERT_EQ (noise.getNextSample(), reference.next()) << i;
    }

    noise.fillBuffer (0.25f);
    reference.fill (0.25f);

    for (int i = 0; i < 2 * tableSize; ++i)
    {
        if (i % 256 == 0)
            noise.prepareNextValues (256);
        ASSERT_EQ (noise.getNextSample(), reference.next()) << i;
    }
}

TEST (BrownNoise, EveryTableSpansExactlyPlusMinusPointEight)
{
    BrownNoise noise (seed);
    std::vector<float> values;
    readInBlocks (noise, { 256 }, 5 * tableSize, [&] (int, float value) { values.push_back (value); });

    for (int table = 0; table < 5; ++table)
    {
        const auto begin = values.begin() + table * tableSize;
        const auto [low, high] = std::minmax_element (begin, begin + tableSize);
        EXPECT_EQ (*high, (float) 0.8) << "table " << table;
        EXPECT_EQ (*low, -(float) 0.8) << "table " << table;
    }
}

TEST (BrownNoise, RefillStartsFromTheLastWalkValuePlusOneDraw)
{
    juce::Random random (seed);
    const auto firstWalk = walkFrom (random, drawUniform (random));
    const auto u = drawUniform (random);
    ASSERT_GE (u, 0.0f);
    ASSERT_LT (u, 1.0f);
    const auto secondTable = normalise (walkFrom (random, firstWalk.back() + u));

    BrownNoise noise (seed);
    const auto firstTable = normalise (firstWalk);
    EXPECT_EQ (noise.getNextSample(), firstTable.front());

    for (int i = 1; i < tableSize; ++i)
        noise.getNextSample();

    EXPECT_EQ (noise.getNextSample(), secondTable.front()); // the 20002nd value
    EXPECT_EQ (noise.getNextSample(), secondTable[1]);
}

TEST (BrownNoise, PreparingEachBlockKeepsTheRefillOffTheAudioPath)
{
    const std::vector<int> patterns[] = { { 1 }, { 64 }, { 512 }, { 4099 }, { 1, 64, 512, 127, 4099, 3, 20001 } };

    for (const auto& blockSizes : patterns)
    {
        SCOPED_TRACE (testing::PrintToString (blockSizes));
        BrownNoise noise (seed);
        int taken = 0;

        for (size_t block = 0; taken < 4 * tableSize; ++block)
        {
            const auto count = blockSizes[block % blockSizes.size()];
            noise.prepareNextValues (count);
            ASSERT_LE (noise.getWorkCounters().lastPrepare, 2 * count + 2);

            for (int i = 0; i < count; ++i)
                noise.getNextSample();
            taken += count;
        }

        EXPECT_EQ (noise.getWorkCounters().catchUp, 0);
    }
}

TEST (BrownNoise, WithoutPreparationEachRefillIsDoneWhenTheTableRunsOut)
{
    // The counter sees the whole table's work land on the one value that needs it.
    BrownNoise noise (seed);

    for (int i = 0; i < tableSize; ++i)
        noise.getNextSample();
    EXPECT_EQ (noise.getWorkCounters().catchUp, 0);

    noise.getNextSample();
    EXPECT_EQ (noise.getWorkCounters().catchUp, 2 * tableSize);
}

TEST (BrownNoise, ADrawJustBelowOneIsCappedAtOneMinusTwoToTheMinus23)
{
    // 2^32 - 256 over 2^32 is 1 - 2^-24 exactly, which the framework's draw lets through.
    const auto seedJustBelowOne = seedGiving (0xffffff00u);
    juce::Random framework (seedJustBelowOne);
    ASSERT_EQ (framework.nextFloat(), 1.0f - 0x1p-24f);

    juce::Random generator (seedJustBelowOne);
    EXPECT_EQ (BrownNoise::uniformDraw (generator), 1.0f - 0x1p-23f);

    const struct
    {
        std::uint32_t next;
        float expected;
    } ordinary[] = { { 0u, 0.0f }, { 0x80000000u, 0.5f }, { 0xfffffe00u, 1.0f - 0x1p-23f } };

    for (const auto& c : ordinary)
    {
        juce::Random r (seedGiving (c.next));
        EXPECT_EQ (BrownNoise::uniformDraw (r), c.expected) << c.next;
    }

    // The first draw is the start of the first walk: the table is built from the capped value.
    BrownNoise noise (seedJustBelowOne);
    ReferenceNoise reference (seedJustBelowOne);
    for (int i = 0; i < 3 * tableSize; ++i)
        ASSERT_EQ (noise.getNextSample(), reference.next()) << i;
}

} // namespace morvelle
