#pragma once

#include "Parameters.h"
#include "ProcessorDriver.h"

#include <memory>

namespace morvelle
{

// The settings the audio-path benchmarks play at: 48 kHz, channel pair 12 | 13 unless
// told otherwise, drive 6, the third console type, noise at 50 and all wet.
namespace BenchSettings
{
    constexpr double sampleRate = 48000.0;

    inline std::unique_ptr<TalvoriAudioProcessor> preparedProcessor (int oversample, int blockSize, int channel = 11)
    {
        auto processor = std::make_unique<TalvoriAudioProcessor>();
        setParameter (*processor, channelID, (float) channel);
        setParameter (*processor, driveID, 6.0f);
        setParameter (*processor, typeID, 2.0f);
        setParameter (*processor, noiseID, 50.0f);
        setParameter (*processor, oversampleID, (float) oversample);
        setParameter (*processor, mixID, 100.0f);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }
}

} // namespace morvelle
