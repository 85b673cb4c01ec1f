#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace morvelle
{

// A linear ramp toward a target, stepped by the audio thread.
//
// Any thread may ask for a new target; the request is an atomic that the audio
// thread takes up just before its next step, so the ramp itself (current value,
// target, step size, steps to go) is only ever touched by one thread.
class LinearSmoothedValue
{
public:
    // Equal within float precision, with a floor at the smallest normal float;
    // values that are not finite are equal only when identical.
    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto difference = std::abs (a - b);
        return difference <= std::numeric_limits<float>::min()
            || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

    // Any thread.
    void setTargetValue (float newTarget) noexcept { requestedTarget.store (newTarget, std::memory_order_relaxed); }

    // Audio thread: the next value on the ramp; the target itself once the ramp has ended.
    float getNextValue() noexcept
    {
        takeRequestedTarget();

        if (stepsToGo <= 0)
            return target;

        --stepsToGo;
        currentValue = stepsToGo > 0 ? currentValue + step : target; // the last step lands exactly
        return currentValue;
    }

    // Preparation only (never while the audio thread steps): stand still at 0 with a new ramp length.
    void restartFromZero (int newRampLengthInSteps) noexcept
    {
        requestedTarget.store (0.0f, std::memory_order_relaxed);
        takeRequestedTarget();
        rampLength = newRampLengthInSteps;
        currentValue = target;
        stepsToGo = 0;
    }

    // Audio thread: applies a pending target request without stepping.
    void takeRequestedTarget() noexcept
    {
        const auto requested = requestedTarget.load (std::memory_order_relaxed);

        if (approximatelyEqual (requested, target))
            return;

        target = requested;

        if (rampLength <= 0)
        {
            currentValue = target;
            stepsToGo = 0;
            return;
        }

        stepsToGo = rampLength;
        step = (target - currentValue) / (float) rampLength;
    }

    float getCurrentValue() const noexcept { return currentValue; }
    float getTargetValue() const noexcept { return target; }
    int getRampLength() const noexcept { return rampLength; }
    bool isSmoothing() const noexcept { return stepsToGo > 0; }

private:
    std::atomic<float> requestedTarget { 0.0f };
    float currentValue = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    int stepsToGo = 0;
    int rampLength = 0;
};

} // namespace morvelle
