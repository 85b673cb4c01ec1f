// Runs processBlock a fixed number of times at one setting, for counting instructions
// under callgrind (scripts/count-instructions.sh), where wall-clock timings mean nothing:
//   morvelle-instruction-probe <oversample 0-4> <block size> <calls> [automated|aligned]
// "automated" moves type, drive and noise before every block, so the ramps run; "aligned"
// turns the aligned mix on.
// Only processBlock inside measuredCalls() is counted: not construction, preparation, the warm-up
// or the parameter changes of "automated".
#include "BenchSettings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace morvelle
{
namespace
{
    void processCalls (TalvoriAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                       const juce::AudioBuffer<float>& input, int calls, bool automated)
    {
        juce::MidiBuffer midi;

        for (int call = 0; call < calls; ++call)
        {
            if (automated)
            {
                setParameter (processor, typeID, (float) (call % 5));
                setParameter (processor, driveID, (float) (call % 13));
                setParameter (processor, noiseID, (float) (call % 3) * 40.0f);
            }

            buffer.makeCopyOf (input, true);
            processor.processBlock (buffer, midi);
        }
    }

    // The only calls callgrind counts (--toggle-collect).
    [[gnu::noinline]] void measuredCalls (TalvoriAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                          const juce::AudioBuffer<float>& input, int calls, bool automated)
    {
        processCalls (processor, buffer, input, calls, automated);
    }
}
} // namespace morvelle

int main (int argc, char** argv)
{
    using namespace morvelle;

    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <oversample 0-4> <block size> <calls> [automated|aligned]\n", argv[0]);
        return 2;
    }

    const auto oversample = std::atoi (argv[1]);
    const auto blockSize = std::atoi (argv[2]);
    const auto calls = std::atoi (argv[3]);
    const bool automated = argc > 4 && std::strcmp (argv[4], "automated") == 0;

    const juce::ScopedJuceInitialiser_GUI juce;
    auto processor = BenchSettings::preparedProcessor (oversample, blockSize);
    processor->setAlignedMix (argc > 4 && std::strcmp (argv[4], "aligned") == 0);

    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < blockSize; ++n)
            input.setSample (c, n, 0.7f * std::sin (0.013f * (float) n + (float) c));

    processCalls (*processor, buffer, input, 50, false); // past the ramps that follow preparation
    measuredCalls (*processor, buffer, input, calls, automated);
    return 0;
}
