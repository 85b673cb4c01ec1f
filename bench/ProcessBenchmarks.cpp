// Cost of the audio path at 48 kHz stereo. Pin to one core when timing:
//   taskset -c 0 build/release/bench/bench
//
// BM_Plugin       the plug-in's processBlock; "rtf" is seconds of audio per CPU second.
// BM_PluginAlignedMix  the same with the aligned mix on, which aligns the dry copy.
// BM_Floor        the irreducible work of the same block written plainly: the chosen
//                 oversampler's up and down pass, one std::tanh per processed sample and
//                 seven IIR steps per sample and channel.
// BM_WorstBlock   thread CPU time of every block over more than 40 noise refills (each
//                 block's cost is its cheapest of three passes, which removes interrupts
//                 but keeps any work that really lands in one block): max and 99.9th
//                 percentile against the median.
// BM_Memory       heap taken by one instance, constructed and prepared.
// BM_Oversampler  up plus down through the oversampler alone, stereo: the framework's
//                 (Framework) and ours (Lanes), for each factor.
//
// Each instruction set the CPU has can be timed by forcing it: MORVELLE_SIMD=sse2 (or
// plain, avx2, avx512); the widest is the default.
// BM_Console      48 instances, each on its own channel pair (k mod 36), one block each
//                 in turn as a host runs its tracks: "core_share" is the CPU time they
//                 take over the audio time they cover; the costliest console block
//                 against the median, in thread CPU time over 2000 blocks.
#include "BenchSettings.h"
#include "Kernels.h"
#include "PolyphaseOversampler.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <malloc.h>
#include <time.h>
#include <vector>

namespace morvelle
{
namespace
{
    using BenchSettings::preparedProcessor;
    using BenchSettings::sampleRate;

    // Fills every channel with 0.7·sin(0.013·(n + offset) + c), so the channels differ in phase
    // and consecutive blocks continue one sine when offset advances by the block size: at 64
    // samples, block 3 starts at offset 192.
    void fillInput (juce::AudioBuffer<float>& buffer, int offset)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (c, n, 0.7f * std::sin (0.013f * (float) (n + offset) + (float) c));
    }

    // Times processBlock at range(0)'s oversample setting and range(1)'s block size. The buffer is
    // refilled from the fixed input before every call because processBlock works in place; without
    // the copy each block would process the previous block's output.
    void playBlocks (benchmark::State& state, bool alignedMix)
    {
        const auto oversample = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        auto processor = preparedProcessor (oversample, blockSize);
        processor->setAlignedMix (alignedMix);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        fillInput (input, 0);
        juce::MidiBuffer midi;

        for (int i = 0; i < 50; ++i) // past the ramps that follow preparation
        {
            buffer.makeCopyOf (input, true);
            processor->processBlock (buffer, midi);
        }

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            processor->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        // Seconds of audio processed, which kIsRate divides by elapsed time: 1000 blocks of 512
        // samples at 48 kHz are about 10.67 s of audio, so finishing them in 0.1 s gives an rtf
        // near 107.
        state.counters["rtf"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                    benchmark::Counter::kIsRate);
    }

    void BM_Plugin (benchmark::State& state) { playBlocks (state, false); }
    void BM_PluginAlignedMix (benchmark::State& state) { playBlocks (state, true); }

    // The plain irreducible work of one block.
    struct Floor
    {
        // The oversample setting is JUCE's stage count, so the factor is 2 to its power (4 gives
        // 16 times); 0 leaves oversampler null and process then works at the base rate. The filter
        // type and max-quality flag match BM_OversamplerFramework's.
        Floor (int oversample, int blockSize)
        {
            if (oversample > 0)
            {
                oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
                    2, (size_t) oversample, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
                oversampler->initProcessing ((size_t) blockSize);
            }

            for (size_t i = 0; i < 7; ++i)
            {
                // Seven peak filters at 100, 200, up to 700 Hz. makePeakFilter returns b0, b1, b2,
                // a0, a1, a2; dividing by a0 (raw[3]) makes a0 one, so the five values kept are
                // b0, b1, b2, a1, a2.
                const auto raw = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, 100.0f * (float) (i + 1), 0.7f, 1.1f);
                coefficients[i] = { raw[0] / raw[3], raw[1] / raw[3], raw[2] / raw[3], raw[4] / raw[3], raw[5] / raw[3] };
            }
        }

        // Filters at the base rate, then up-samples, applies tanh to every up-sampled value and
        // down-samples back into buffer, in that order.
        void process (juce::AudioBuffer<float>& buffer)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* x = buffer.getWritePointer (c);
                for (int n = 0; n < buffer.getNumSamples(); ++n)
                {
                    auto y = x[n];
                    for (size_t f = 0; f < 7; ++f)
                    {
                        const auto& k = coefficients[f];
                        auto& s = state[(size_t) c][f];
                        // A transposed direct-form II biquad step: out is b0·y plus the first
                        // state, then both states take the new input and feedback terms; y carries
                        // each filter's output into the next, so the seven run in series.
                        const auto out = k[0] * y + s[0];
                        s[0] = k[1] * y - k[3] * out + s[1];
                        s[1] = k[2] * y - k[4] * out;
                        y = out;
                    }
                    x[n] = y;
                }
            }

            juce::dsp::AudioBlock<float> block (buffer);
            // Without an oversampler, up is the block itself and tanh runs in place at the base
            // rate.
            auto up = oversampler != nullptr ? oversampler->processSamplesUp (block) : block;
            for (size_t c = 0; c < up.getNumChannels(); ++c)
            {
                auto* x = up.getChannelPointer (c);
                for (size_t n = 0; n < up.getNumSamples(); ++n)
                    x[n] = std::tanh (x[n]);
            }
            if (oversampler != nullptr)
                oversampler->processSamplesDown (block);
        }

        std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
        // Normalised b0, b1, b2, a1, a2 per filter, read as k[0] to k[4] in process.
        std::array<std::array<float, 5>, 7> coefficients {};
        // Two biquad state values per filter and per channel, kept from block to block; sized for
        // two channels, so process needs a buffer of at most two.
        std::array<std::array<std::array<float, 2>, 7>, 2> state {};
    };

    void BM_Floor (benchmark::State& state)
    {
        const auto oversample = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        // Flushes denormals on this thread while the benchmark runs, so decaying filter and
        // oversampler states are not timed on slow denormal arithmetic.
        const juce::ScopedNoDenormals noDenormals;
        Floor floor (oversample, blockSize);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        fillInput (input, 0);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            floor.process (buffer);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["rtf"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                    benchmark::Counter::kIsRate);
    }

    double threadSeconds()
    {
        // CLOCK_THREAD_CPUTIME_ID counts only this thread's CPU time, so time spent descheduled is
        // left out; the result is in seconds.
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
    }

    void BM_WorstBlock (benchmark::State& state)
    {
        const auto oversample = (int) state.range (0);
        const auto blockSize = (int) state.range (1);
        // 41 tables of 20001 values, two values per stereo sample frame.
        const auto numBlocks = 41 * 20001 / (2 * blockSize) + 1;
        // Each block's cheapest cost starts far above any real one, so the first pass's timing
        // replaces it.
        std::vector<double> cheapest ((size_t) numBlocks, 1.0e9);
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            for (int pass = 0; pass < 3; ++pass)
            {
                // A fresh processor for each pass, so every pass meets block k at the same point
                // after preparation and the three timings of one block are comparable.
                auto processor = preparedProcessor (oversample, blockSize);

                for (int block = 0; block < numBlocks; ++block)
                {
                    // The input is rewritten before every block because processBlock overwrites
                    // buffer; only processBlock sits between the two clock reads.
                    fillInput (buffer, block * blockSize);
                    const auto start = threadSeconds();
                    processor->processBlock (buffer, midi);
                    const auto cost = threadSeconds() - start;
                    cheapest[(size_t) block] = std::min (cheapest[(size_t) block], cost);
                }
            }
        }

        auto sorted = cheapest;
        std::sort (sorted.begin(), sorted.end());
        // The median sits at index size/2 and the 99.9th percentile at size·999/1000: with 6407
        // blocks, indices 3203 and 6400; the maximum is the last value.
        const auto median = sorted[sorted.size() / 2];
        state.counters["median_us"] = 1.0e6 * median;
        state.counters["max_us"] = 1.0e6 * sorted.back();
        state.counters["max_over_median"] = sorted.back() / median;
        state.counters["p999_over_median"] = sorted[sorted.size() * 999 / 1000] / median;
    }

    // Up and down with nothing between, each oversampler its own way.
    void upAndDown (juce::dsp::Oversampling<float>& oversampler, juce::dsp::AudioBlock<float>& block)
    {
        // JUCE's up pass returns a block over its own up-sampled data; the down pass reads that
        // data and writes the result back into block.
        auto up = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (up.getChannelPointer (0));
        oversampler.processSamplesDown (block);
    }

    void upAndDown (PolyphaseOversampler& oversampler, juce::dsp::AudioBlock<float>& block)
    {
        // The callback only touches the up-sampled block's first channel pointer, so nothing is
        // computed between the two directions.
        oversampler.process (block, [] (juce::dsp::AudioBlock<float>& up) { benchmark::DoNotOptimize (up.getChannelPointer (0)); });
    }

    // Shared body for both oversamplers: range(0), the factor, is used by the caller to build the
    // oversampler, range(1) is the block size, and every pass starts from the same input copy.
    template <typename Oversampler>
    void BM_Oversampler (benchmark::State& state, std::unique_ptr<Oversampler> oversampler)
    {
        const auto blockSize = (int) state.range (1);
        const juce::ScopedNoDenormals noDenormals;
        oversampler->initProcessing ((size_t) blockSize);
        juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
        fillInput (input, 0);

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            juce::dsp::AudioBlock<float> block (buffer);
            upAndDown (*oversampler, block);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }

        state.counters["rtf"] = benchmark::Counter ((double) blockSize / sampleRate * (double) state.iterations(),
                                                    benchmark::Counter::kIsRate);
    }

    void BM_OversamplerFramework (benchmark::State& state)
    {
        using Framework = juce::dsp::Oversampling<float>;
        BM_Oversampler (state, std::make_unique<Framework> (2, (size_t) state.range (0), Framework::filterHalfBandPolyphaseIIR, true, false));
    }

    void BM_OversamplerLanes (benchmark::State& state)
    {
        auto oversampler = std::make_unique<PolyphaseOversampler> (2, (size_t) state.range (0));
        // Uses the kernels for the instruction set SimdPaths::choose picks, and labels the run
        // with its name so runs under different forced sets can be told apart.
        oversampler->useKernels (Kernels::forPath (SimdPaths::choose()).oversampler);
        state.SetLabel (SimdPaths::nameOf (SimdPaths::choose()));
        BM_Oversampler (state, std::move (oversampler));
    }

    // One direction alone, up (0) or down (1), over the same up-sampled block each time.
    void BM_OversamplerDirection (benchmark::State& state)
    {
        const auto blockSize = (int) state.range (1);
        // range(2) picks the direction: 0 times up passes, 1 times down passes.
        const bool up = state.range (2) == 0;
        const juce::ScopedNoDenormals noDenormals;
        PolyphaseOversampler oversampler (2, (size_t) state.range (0));
        oversampler.useKernels (Kernels::forPath (SimdPaths::choose()).oversampler);
        oversampler.initProcessing ((size_t) blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        fillInput (buffer, 0);
        juce::dsp::AudioBlock<float> block (buffer);
        // One up pass before timing, so a down-only run follows at least one up pass over this
        // block.
        oversampler.processSamplesUp (block);

        for (auto _ : state)
        {
            if (up)
                benchmark::DoNotOptimize (oversampler.processSamplesUp (block).getChannelPointer (0));
            else
                oversampler.processSamplesDown (block);

            benchmark::ClobberMemory();
        }

        state.SetLabel (std::string (up ? "up " : "down ") + SimdPaths::nameOf (SimdPaths::choose()));
    }

    void BM_Console (benchmark::State& state)
    {
        // 48 instances, 64-sample blocks, 2000 blocks per run: 2000 · 64 / 48000 is about 2.67 s
        // of audio per iteration.
        constexpr int numInstances = 48, blockSize = 64, numBlocks = 2000;
        const auto oversample = (int) state.range (0);

        std::vector<std::unique_ptr<TalvoriAudioProcessor>> console;
        std::vector<juce::AudioBuffer<float>> tracks;
        for (int k = 0; k < numInstances; ++k)
        {
            console.push_back (preparedProcessor (oversample, blockSize));
            // Overrides preparedProcessor's default channel; with k % 36, instances 36 to 47 share
            // pairs with instances 0 to 11.
            setParameter (*console.back(), channelID, (float) (k % 36));
            tracks.emplace_back (2, blockSize);
        }

        juce::MidiBuffer midi;
        std::vector<double> blockSeconds ((size_t) numBlocks);
        double total = 0.0;

        for (auto _ : state)
        {
            for (int block = 0; block < numBlocks; ++block)
            {
                // Inputs are refilled outside the timed region, so only the 48 processBlock calls
                // count toward each block's time.
                for (auto& track : tracks)
                    fillInput (track, block * blockSize);

                const auto start = threadSeconds();
                for (int k = 0; k < numInstances; ++k)
                    console[(size_t) k]->processBlock (tracks[(size_t) k], midi);
                blockSeconds[(size_t) block] = threadSeconds() - start;
                total += blockSeconds[(size_t) block];
            }
        }

        auto sorted = blockSeconds;
        std::sort (sorted.begin(), sorted.end());
        const auto median = sorted[sorted.size() / 2];
        // core_share is total CPU time over audio time: 1.33 s spent on 2.67 s of audio gives 0.5,
        // half of one core.
        const auto audioSeconds = (double) blockSize / sampleRate * numBlocks * (double) state.iterations();
        state.counters["core_share"] = total / audioSeconds;
        state.counters["median_us"] = 1.0e6 * median;
        state.counters["max_over_median"] = sorted.back() / median;
        state.counters["p999_over_median"] = sorted[sorted.size() * 999 / 1000] / median;
    }

    // Heap growth across construction and preparation, from glibc's mallinfo2 uordblks, the bytes
    // in allocated blocks. Memory allocated and freed again within that span is not counted, and
    // only the last iteration's figure is reported.
    void BM_Memory (benchmark::State& state)
    {
        std::size_t bytes = 0;
        for (auto _ : state)
        {
            const auto before = mallinfo2().uordblks;
            auto processor = preparedProcessor (0, 512);
            bytes = mallinfo2().uordblks - before;
            benchmark::DoNotOptimize (processor.get());
        }
        state.counters["heap_bytes"] = (double) bytes;
    }
}

// ArgsProduct runs every pair of oversample setting and block size: ten runs here, eight for the
// aligned mix, which skips setting 0.
BENCHMARK (BM_Plugin)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PluginAlignedMix)->ArgsProduct ({ { 1, 2, 3, 4 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Floor)->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
// One iteration only, since that single iteration already runs three fresh instances over every
// block.
BENCHMARK (BM_WorstBlock)->ArgsProduct ({ { 0, 4 }, { 64 } })->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Memory)->Iterations (1);
BENCHMARK (BM_OversamplerFramework)->ArgsProduct ({ { 1, 2, 3, 4 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OversamplerLanes)->ArgsProduct ({ { 1, 2, 3, 4 }, { 512, 64 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OversamplerDirection)->ArgsProduct ({ { 4 }, { 512, 64 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
// One run of 2000 blocks each at oversample settings 0, 2 and 4.
BENCHMARK (BM_Console)->Arg (0)->Arg (2)->Arg (4)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace morvelle

int main (int argc, char** argv)
{
    // JUCE stays initialised until main returns, so every processor the benchmarks make is created
    // and destroyed while it is up.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

