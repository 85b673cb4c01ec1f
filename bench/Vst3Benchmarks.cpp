// Cost of the plug-in as a VST3 host calls it: the built bundle loaded with dlopen and
// process() called through the component (the framework's wrapper and our guard around
// it), against processBlock called directly in-process, at BM_Plugin's settings and with
// the same input either way. Pin to one core when timing:
//   taskset -c 0 build/release/bench/bench --benchmark_filter='BM_Track|BM_Round'
//
// BM_Track/m/s/n   one instance, one stereo block of n samples per call at setting s, as a
//                  host plays one track: processBlock (m = 0) or process() through VST3 (1).
// BM_Round/m/s     48 instances, one 64-sample block each in turn, as a host runs its
//                  tracks; "us_per_call" is the CPU time of one instance's block. Beside
//                  BM_Track/m/s/64, it tells what running many instances in turn costs.
#include "BenchSettings.h"
#include "Vst3Host.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace morvelle
{

namespace
{
    using BenchSettings::sampleRate;

    // BenchSettings' settings, as normalised values for the controller's titles.
    void setUp (Vst3Host::Parts& parts, Vst3Host::ParameterChanges& changes, int oversample, int channel)
    {
        changes.add (parts.parameter ("Channel"), 0, channel / 35.0);
        changes.add (parts.parameter ("Drive"), 0, 6.0 / 12.0);
        changes.add (parts.parameter ("Type"), 0, 2.0 / 4.0);
        changes.add (parts.parameter ("Noise"), 0, 50.0 / 100.0);
        changes.add (parts.parameter ("Oversample"), 0, oversample / 4.0);
        changes.add (parts.parameter ("Mix"), 0, 1.0);
    }

    // One instance through VST3, started, set up and run past the ramps that follow
    // preparation, with a call ready to run again and again.
    struct HostedTrack
    {
        HostedTrack (int oversample, int blockSize, int channel)
            : input (Vst3Host::testSignal (2, blockSize)), output (2, std::vector<float> ((size_t) blockSize))
        {
            if (! instance.start (sampleRate, blockSize))
                throw std::runtime_error ("the instance did not start");
            Vst3Host::ParameterChanges changes;
            setUp (instance, changes, oversample, channel);
            call.data.inputParameterChanges = &changes;
            call.run (*instance.processor);
            call.data.inputParameterChanges = nullptr;
            for (int i = 0; i < 50; ++i)
                call.run (*instance.processor);
        }

        Vst3Host::Instance instance;
        Vst3Host::Channels input, output;
        Vst3Host::ProcessCall call { input, output, 0, (int) input[0].size() };
    };

    struct LocalTrack
    {
        LocalTrack (int oversample, int blockSize, int channel)
            : processor (BenchSettings::preparedProcessor (oversample, blockSize, channel)), buffer (2, blockSize)
        {
            const auto signal = Vst3Host::testSignal (2, blockSize);
            for (int c = 0; c < 2; ++c)
                input.emplace_back (signal[(size_t) c]);
            for (int i = 0; i < 50; ++i)
                run();
        }

        void run()
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data(), buffer.getNumSamples());
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<TalvoriAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        std::vector<std::vector<float>> input;
        juce::MidiBuffer midi;
    };

    void run (HostedTrack& track) { track.call.run (*track.instance.processor); }
    void run (LocalTrack& track) { track.run(); }

    template <typename Track>
    void runOne (benchmark::State& state)
    {
        Track track ((int) state.range (1), (int) state.range (2), 11);
        for (auto _ : state)
            run (track);
    }

    void BM_Track (benchmark::State& state)
    {
        if (state.range (0) == 0)
            runOne<LocalTrack> (state);
        else
            runOne<HostedTrack> (state);
    }

    template <typename Track>
    void runRound (benchmark::State& state)
    {
        constexpr int numInstances = 48, blockSize = 64;
        std::vector<std::unique_ptr<Track>> tracks;
        for (int k = 0; k < numInstances; ++k)
            tracks.push_back (std::make_unique<Track> ((int) state.range (1), blockSize, k % 36));

        for (auto _ : state)
            for (auto& track : tracks)
                run (*track);

        state.counters["us_per_call"] = benchmark::Counter ((double) (state.iterations() * numInstances) * 1.0e-6,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void BM_Round (benchmark::State& state)
    {
        if (state.range (0) == 0)
            runRound<LocalTrack> (state);
        else
            runRound<HostedTrack> (state);
    }
}

BENCHMARK (BM_Track)->ArgsProduct ({ { 0, 1 }, { 0, 4 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Round)->ArgsProduct ({ { 0, 1 }, { 0, 4 } })->Unit (benchmark::kMicrosecond);

} // namespace morvelle
