#include "BrownNoise.h"

BrownNoise::BrownNoise()
{
    fillBuffer (random.nextFloat());
    readPosition = 0;
}

void BrownNoise::fillBuffer (float startValue)
{
    walkBuffer.clearQuick();
    noiseBuffer.clearQuick();

    walkBuffer.add (startValue);

    for (int i = 0; i < bufferLength; ++i)
    {
        const auto u = random.nextFloat();
        const auto previous = walkBuffer.getLast();
        walkBuffer.add ((2.0f * u + leak * previous) - 1.0f);
    }

    maxValue = *std::max_element (walkBuffer.begin(), walkBuffer.end());
    minValue = *std::min_element (walkBuffer.begin(), walkBuffer.end());

    const auto span = maxValue - minValue;

    for (const auto r : walkBuffer)
    {
        const auto t = ((r - minValue) + (r - minValue)) / span - 1.0f;
        noiseBuffer.add ((float) (0.8 * (double) t));
    }
}

float BrownNoise::getNextSample()
{
    if (readPosition >= noiseBuffer.size())
    {
        const auto u = random.nextFloat();
        fillBuffer (u + walkBuffer.getLast());
        readPosition = 0;
    }

    return noiseBuffer.getUnchecked (readPosition++);
}
