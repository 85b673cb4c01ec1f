#include "Kernels.h"
#include "Saturation.h"
#include "VectorTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <functional>
#include <iostream>
#include <limits>
#include <random>
#include <vector>

namespace morvelle
{

namespace
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

    // Floats as integers in value order, so that neighbouring floats differ by one
    // (and +0 and -0 coincide).
    std::int64_t orderedBits (float f)
    {
        std::int32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits < 0 ? (std::int64_t) std::numeric_limits<std::int32_t>::min() - bits : bits;
    }

    std::int64_t ulpDistance (float a, float b) { return std::llabs (orderedBits (a) - orderedBits (b)); }

    float correctlyRoundedTanh (float x) { return (float) std::tanh ((double) x); }

    float stepUlps (float x, int ulps)
    {
        for (int i = 0; i < std::abs (ulps); ++i)
            x = std::nextafter (x, ulps > 0 ? inf : -inf);
        return x;
    }

    float saturateOneInBlock (float x, int type) noexcept
    {
        Saturation::saturateBlock (&x, 1, type);
        return x;
    }
}

TEST (Saturation, CurveLandmarks)
{
    struct Case
    {
        float x;
        int type;
        double expected;
        double tolerance; // zero where the result is exact
    };

    const auto makeup = (double) Saturation::makeup;
    const auto fewUlps = 3.0e-7; // a handful of single-precision roundings at magnitudes near 1

    std::vector<Case> cases;
    for (int type = 0; type <= 4; ++type)
    {
        cases.push_back ({ 0.0f, type, 0.0, 0.0 });
        cases.push_back ({ 50.0f, type, makeup, 0.0 });
        cases.push_back ({ -50.0f, type, type == 2 ? makeup : -makeup, 0.0 }); // the square term wins for type 2
    }
    cases.push_back ({ -0.5f, 9, -makeup * std::tanh (0.5), fewUlps }); // unknown types take the plain curve
    cases.push_back ({ -4.0f, 2, 0.0, 0.0 });                    // 0.8 * -4 and 0.2 * 16 cancel exactly in double
    cases.push_back ({ -2.0f, 2, -makeup * std::tanh (0.8), fewUlps }); // the bottom of the type-2 dip
    cases.push_back ({ -0.5f, 1, -makeup * std::tanh (0.3), fewUlps }); // about -0.3885
    cases.push_back ({ 0.5f, 1, makeup * std::tanh (0.5), fewUlps });
    cases.push_back ({ 1.0f, 4, makeup * std::tanh (1.0), fewUlps }); // about 1.0156
    cases.push_back ({ 0.5f, 3, makeup * std::tanh (0.5), fewUlps });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "x " << c.x << ", type " << c.type);
        EXPECT_NEAR (Saturation::saturate (c.x, c.type), c.expected, c.tolerance);
        EXPECT_NEAR (saturateOneInBlock (c.x, c.type), c.expected, c.tolerance);
    }

    EXPECT_NEAR (Saturation::saturate (-0.5f, 1), -0.3885, 5.0e-5);
    EXPECT_NEAR (Saturation::saturate (1.0f, 4), 1.0156, 5.0e-5);
}

TEST (Saturation, TypeTwoRisesBackTowardZeroBetweenMinusTwoAndMinusFour)
{
    for (const auto saturate : { &Saturation::saturate, &saturateOneInBlock })
    {
        auto previous = saturate (-2.0f, 2);

        for (auto x = -2.125f; x >= -4.0f; x -= 0.125f)
        {
            const auto y = saturate (x, 2);
            EXPECT_GT (y, previous) << x;
            EXPECT_LE (y, 0.0f) << x;
            previous = y;
        }

        EXPECT_EQ (previous, 0.0f);
    }
}

TEST (Saturation, MakeupIsTheSinglePrecisionValueOfPlusTwoAndAHalfDecibels)
{
    EXPECT_EQ (Saturation::makeup, (float) std::pow (10.0, 0.125));
    EXPECT_EQ (Saturation::makeup, std::pow (10.0f, 0.125f));
}

TEST (Saturation, ShapingWeighsInDoubleAndRoundsOnce)
{
    // Inputs near -4 where rounding each product to single precision first would land
    // on a different float: the result must be the float nearest the exact mix.
    struct Case
    {
        float x;
        int type;
    };
    const Case cases[] = { { -3.999f, 1 }, { -3.997f, 2 }, { -3.992f, 2 }, { -3.995f, 4 } };

    for (const auto& c : cases)
    {
        const auto x = c.x;
        const auto term = c.type == 1 ? std::abs (x) : c.type == 2 ? x * x : (x * x) * x;
        const auto nearest = (float) (0.8L * (long double) x + 0.2L * (long double) term);
        const auto singlePrecisionMix = 0.8f * x + 0.2f * term;

        SCOPED_TRACE (testing::Message() << "x " << x << ", type " << c.type);
        ASSERT_NE (nearest, singlePrecisionMix); // the case tells the two apart
        EXPECT_EQ (Saturation::shape (x, c.type), nearest);
    }
}

TEST (Saturation, BlockStaysWithinOneUlpOfTheTanhOfTheSameShapedValue)
{
    // makeup * t with t at most 1 ulp from the correctly rounded tanh of shape(x):
    // multiplying is monotonic, so the bounds themselves go through the same product.
    std::mt19937 generator (20240611);
    std::uniform_real_distribution<float> wide (-6.0f, 6.0f), nearMinusFour (-4.01f, -3.99f);

    std::vector<float> inputs;
    for (int i = 0; i < 4001; ++i) // odd, so the block ends on a partial vector
        inputs.push_back (i % 4 == 0 ? nearMinusFour (generator) : wide (generator));

    for (const int type : { 0, 1, 2, 3, 4, 7 })
    {
        SCOPED_TRACE (testing::Message() << "type " << type);
        auto outputs = inputs;
        Saturation::saturateBlock (outputs.data(), (int) outputs.size(), type);

        int outside = 0;
        std::int64_t largestFromScalar = 0;

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto exact = correctlyRoundedTanh (Saturation::shape (inputs[i], type));
            const auto low = Saturation::makeup * stepUlps (exact, -1);
            const auto high = Saturation::makeup * stepUlps (exact, 1);

            if (! (outputs[i] >= low && outputs[i] <= high))
                ++outside;

            largestFromScalar = std::max (largestFromScalar, ulpDistance (outputs[i], Saturation::saturate (inputs[i], type)));
        }

        EXPECT_EQ (outside, 0);
        // One sample alone goes through the same tanh as a whole block.
        EXPECT_EQ (largestFromScalar, 0);
    }
}

TEST (Saturation, SteppedTypesGiveEachSampleTheCurveOfItsOwnType)
{
    // While the type ramps every sample has its own step; it must come out exactly
    // as it would from a settled block of its type.
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> wide (-6.0f, 6.0f);
    std::vector<float> inputs (1001);
    for (auto& x : inputs)
        x = wide (generator);

    struct Case
    {
        const char* name;
        std::function<int (int)> typeAt;
    };
    std::vector<float> settled[5];
    for (int type = 0; type < 5; ++type)
    {
        settled[type] = inputs;
        Saturation::saturateBlock (settled[type].data(), (int) inputs.size(), type);
    }

    const Case cases[] = {
        { "constant type 0", [] (int) { return 0; } },
        { "constant type 2", [] (int) { return 2; } },
        { "constant type 4", [] (int) { return 4; } },
        { "a ramp from 0 to 4 in runs of 3", [] (int i) { return std::min (4, i / 3); } },
        { "a new type every sample", [] (int i) { return (i * 7) % 5; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stepped = inputs;
        int step = 0;
        Saturation::saturateStepped (stepped.data(), (int) stepped.size(), [&] { return c.typeAt (step++); });
        ASSERT_EQ (step, (int) inputs.size());

        for (size_t i = 0; i < inputs.size(); ++i)
        {
            const auto type = c.typeAt ((int) i);
            ASSERT_EQ (std::memcmp (&stepped[i], &settled[type][i], sizeof (float)), 0) << "sample " << i << ", type " << type;
        }
    }
}

TEST (Saturation, NaNPassesThroughEveryType)
{
    for (int type = 0; type <= 4; ++type)
    {
        EXPECT_TRUE (std::isnan (Saturation::saturate (quietNaN, type))) << type;
        EXPECT_TRUE (std::isnan (saturateOneInBlock (quietNaN, type))) << type;
    }
}

TEST (VectorTanh, WithinOneUlpOfTheCorrectlyRoundedTanhForEveryFloat)
{
    // Every tanh4 lane is computed the same way on |x| with the sign put back, so the
    // positive floats stand for all; a coarser pass over negatives checks the sign.
    // Every float is visited near the places where the method changes (the switch
    // from polynomial to exponential at 1, the clamp at 9.5, the point near 9.01
    // where the result becomes 1, and the subnormal boundary); elsewhere a stride.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // first and last bit pattern
    std::vector<std::uint32_t> strides;

    const auto bitsOf = [] (float f)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &f, sizeof (bits));
        return bits;
    };
    const auto around = [&] (float f, std::uint32_t halfWidth)
    {
        ranges.push_back ({ bitsOf (f) - halfWidth, bitsOf (f) + halfWidth });
        strides.push_back (1);
    };

    ranges.push_back ({ 0u, bitsOf (10.0f) });
    strides.push_back (13);
    ranges.push_back ({ bitsOf (10.0f), bitsOf (std::numeric_limits<float>::max()) });
    strides.push_back (4099);
    ranges.push_back ({ bitsOf (-0.0f), bitsOf (-10.0f) });
    strides.push_back (1009);
    around (1.0f, 1u << 18);
    around (9.5f, 1u << 16);
    around (9.01f, 1u << 17);
    around (std::numeric_limits<float>::min(), 1u << 16);

    std::int64_t worst = 0;
    float worstInput = 0.0f;
    std::vector<float> in, out (1023);

    for (size_t r = 0; r < ranges.size(); ++r)
    {
        for (auto bits = (std::uint64_t) ranges[r].first; bits <= ranges[r].second;)
        {
            in.clear();
            for (; in.size() < out.size() && bits <= ranges[r].second; bits += strides[r])
            {
                float x;
                const auto b = (std::uint32_t) bits;
                std::memcpy (&x, &b, sizeof (x));
                in.push_back (x);
            }

            VectorTanh::process (in.data(), out.data(), (int) in.size());

            for (size_t i = 0; i < in.size(); ++i)
            {
                const auto distance = ulpDistance (out[i], correctlyRoundedTanh (in[i]));
                if (distance > worst)
                {
                    worst = distance;
                    worstInput = in[i];
                }
            }
        }
    }

    RecordProperty ("worstUlp", (int) worst);
    EXPECT_LE (worst, 1) << "at " << worstInput;
}

TEST (VectorTanh, ZerosInfinitiesNaNAndTinyInputs)
{
    struct Case
    {
        float x, expected;
    };
    const Case cases[] = {
        { 0.0f, 0.0f },
        { -0.0f, -0.0f },
        { inf, 1.0f },
        { -inf, -1.0f },
        { std::numeric_limits<float>::max(), 1.0f },
        { -std::numeric_limits<float>::max(), -1.0f },
        { 9.1f, 1.0f }, // already 1 once rounded
        { std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min() },
        { -1.0e-20f, -1.0e-20f },
    };

    for (const auto& c : cases)
    {
        float y = c.x;
        VectorTanh::process (&y, &y, 1);
        EXPECT_EQ (y, c.expected) << c.x;
        EXPECT_EQ (std::signbit (y), std::signbit (c.expected)) << c.x;
    }

    float y = quietNaN;
    VectorTanh::process (&y, &y, 1);
    EXPECT_TRUE (std::isnan (y));
}

// Which of two NaN operands x86 passes on depends on their order, which the compiler
// may swap in an addition: a NaN's sign and payload are not part of the result.
static bool sameBitsOrBothNaN (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
}

// Every path this CPU can run against the four-lane one, bit for bit: inputs spread
// over every float exponent (denormals, infinities and NaNs among them), shuffled so
// groups mix values below and above 1, cut into runs of every length from 1 to 37 so
// that each path meets its padded tail at many places.
TEST (Saturation, EveryInstructionSetGivesTheSameBits)
{
    std::vector<float> inputs;
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093)
    {
        float x;
        const auto b = (std::uint32_t) bits;
        std::memcpy (&x, &b, sizeof (x));
        inputs.push_back (x);
    }
    std::shuffle (inputs.begin(), inputs.end(), std::mt19937 { 3 });

    for (const int type : { 0, 1, 2, 3, 4, 9 })
    {
        auto expected = inputs;
        Saturation::saturateBlock (expected.data(), (int) expected.size(), type);

        for (const auto path : SimdPaths::all)
        {
            if (! SimdPaths::isAvailable (path))
            {
                std::cout << SimdPaths::nameOf (path) << " is not available here\n";
                continue;
            }

            auto actual = inputs;
            const auto kernel = Kernels::forPath (path).saturate;
            for (int start = 0, length = 1; start < (int) actual.size(); start += length, length = length % 37 + 1)
                kernel (actual.data() + start, std::min (length, (int) actual.size() - start), type);

            size_t mismatches = 0;
            for (size_t i = 0; i < inputs.size(); ++i)
                if (! sameBitsOrBothNaN (actual[i], expected[i]) && mismatches++ < 3)
                    ADD_FAILURE() << SimdPaths::nameOf (path) << ", type " << type << ": " << inputs[i] << " gives "
                                  << actual[i] << " instead of " << expected[i];
            EXPECT_EQ (mismatches, 0u) << SimdPaths::nameOf (path) << ", type " << type;
        }
    }
}

} // namespace morvelle
