// Records the golden renders from the plain reference chain. Run it only when the
// sound is meant to change; the files are committed beside it.
#include "GoldenScenarios.h"

#include <juce_events/juce_events.h>

#include <iostream>

// Each scenario's input is fed through a ReferenceChain in blocks of blockSize. The rendered
// blocks are gathered into one buffer, and that buffer is written as raw floats, one channel after
// another.
int main()
{
    using namespace morvelle;

    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& scenario : goldenScenarios())
    {
        const auto input = goldenInput (scenario);
        ReferenceChain reference (scenario.numChannels, scenario.sampleRate, scenario.blockSize, scenario.initial);
        juce::AudioBuffer<float> rendered (scenario.numChannels, scenario.numSamples());
        auto settings = scenario.initial;

        for (int block = 0; block < scenario.numBlocks; ++block)
        {
            const auto next = scenario.settingsBefore (block, settings);
            // Parameters change only at block boundaries, and only from the second block on, when
            // the settings bytes differ from the previous block's.
            if (block > 0 && std::memcmp (&next, &settings, sizeof (settings)) != 0)
                reference.setParameters (next);
            settings = next;

            juce::AudioBuffer<float> chunk (scenario.numChannels, scenario.blockSize);
            for (int c = 0; c < scenario.numChannels; ++c)
                chunk.copyFrom (c, 0, input, c, block * scenario.blockSize, scenario.blockSize);
            reference.process (chunk);
            for (int c = 0; c < scenario.numChannels; ++c)
                rendered.copyFrom (c, block * scenario.blockSize, chunk, c, 0, scenario.blockSize);
        }

        const auto file = goldenFile (scenario);
        // FileOutputStream appends to an existing file, so the old render is deleted first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        // For example, stereo with 1000 samples gives 8000 bytes, all of channel 0 before channel
        // 1.
        for (int c = 0; c < scenario.numChannels; ++c)
            for (int n = 0; n < scenario.numSamples(); ++n)
                out.writeFloat (rendered.getSample (c, n));
        std::cout << "wrote " << file.getFullPathName() << "\n";
    }
    return 0;
}
