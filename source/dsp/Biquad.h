#pragma once

#include <array>
#include <cmath>
#include <cstddef>

namespace morvelle
{

template <size_t NumStages>
struct BiquadLockstep;

// A second-order section: the framework's transposed direct form II step, operation for
// operation. It runs the single-precision design unless that design has
// lost its poles to rounding (very low corners at high rates), in which case the same
// design runs in double precision, where it stays well inside the unit circle.
template <typename SampleType>
class Biquad
{
public:
    // b0, b1, b2, a1, a2, already divided by a0: the layout of the framework's raw coefficients.
    using Coefficients = std::array<SampleType, 5>;
    using WideCoefficients = std::array<double, 5>;

    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    const WideCoefficients& getWideCoefficients() const noexcept { return wideCoefficients; }
    bool isRunningWide() const noexcept { return runsWide; }

    // Coefficient changes keep the state, whichever precision runs before and after.
    void use (const Coefficients& newCoefficients) noexcept
    {
        if (runsWide)
        {
            z1 = static_cast<SampleType> (wideZ1);
            z2 = static_cast<SampleType> (wideZ2);
        }

        coefficients = newCoefficients;
        runsWide = false;
    }

    void useWide (const WideCoefficients& newCoefficients) noexcept
    {
        if (! runsWide)
        {
            wideZ1 = static_cast<double> (z1);
            wideZ2 = static_cast<double> (z2);
        }

        wideCoefficients = newCoefficients;
        runsWide = true;
    }

    void passThrough() noexcept
    {
        use ({ SampleType (1), SampleType(), SampleType(), SampleType(), SampleType() });
    }

    void reset() noexcept
    {
        z1 = z2 = SampleType();
        wideZ1 = wideZ2 = 0.0;
    }

    bool hasFiniteState() const noexcept
    {
        if (runsWide)
            return std::isfinite (wideZ1) && std::isfinite (wideZ2);

        return std::isfinite (z1) && std::isfinite (z2);
    }

    void process (SampleType* samples, int numSamples) noexcept
    {
        if (runsWide)
            runOver (samples, numSamples, wideCoefficients, wideZ1, wideZ2);
        else
            runOver (samples, numSamples, coefficients, z1, z2);
    }

private:
    template <typename Value>
    static void runOver (SampleType* samples, int numSamples, const std::array<Value, 5>& c, Value& state1,
                         Value& state2) noexcept
    {
        const auto b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
        auto s1 = state1, s2 = state2;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = static_cast<Value> (samples[i]);
            const auto y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);
            samples[i] = static_cast<SampleType> (y);
        }

        state1 = s1;
        state2 = s2;
    }

    Coefficients coefficients { SampleType (1), SampleType(), SampleType(), SampleType(), SampleType() };
    WideCoefficients wideCoefficients { 1.0, 0.0, 0.0, 0.0, 0.0 };
    SampleType z1 {}, z2 {};

    template <size_t> friend struct BiquadLockstep; // runs two cascades' states side by side
    double wideZ1 = 0.0, wideZ2 = 0.0;
    bool runsWide = false;
};

} // namespace morvelle
