// Cost of restoring the state a host keeps with its project.
//
// BM_RestoreState  setStateInformation of a typical block (all seven parameters, as the
//                  plug-in saves them), alternating between two settings so that every
//                  restore changes the parameters, as opening a project does.
#include "Parameters.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace morvelle
{

namespace
{
    juce::MemoryBlock savedState (const std::vector<std::pair<juce::String, float>>& settings)
    {
        TalvoriAudioProcessor processor;
        for (const auto& [id, value] : settings)
        {
            auto* parameter = processor.getValueTreeState().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void BM_RestoreState (benchmark::State& state)
    {
        const juce::MemoryBlock blocks[] = {
            savedState ({ { channelID, 17 }, { driveID, 6.5f }, { typeID, 2 }, { noiseID, 12.5f },
                          { outputID, -3.25f }, { oversampleID, 2 }, { mixID, 80 } }),
            savedState ({ { channelID, 4 }, { driveID, 2.25f }, { typeID, 4 }, { noiseID, 0 },
                          { outputID, -9 }, { oversampleID, 4 }, { mixID, 100 } }),
        };

        TalvoriAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        size_t next = 0;

        for (auto _ : state)
        {
            const auto& block = blocks[next];
            processor.setStateInformation (block.getData(), (int) block.getSize());
            next ^= 1;
        }
        state.counters["block_bytes"] = (double) blocks[0].getSize();
    }
}

BENCHMARK (BM_RestoreState)->Unit (benchmark::kMicrosecond);

} // namespace morvelle
