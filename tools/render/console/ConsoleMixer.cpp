/*
 * Sums the stem files already written to their temporaries into one stereo WAV mix. Adder threads
 * take interleaved blocks, read that stretch from every stem through their own readers and add it
 * into one of a ring of slots, while the calling thread waits for the slots in block order, writes
 * each one and frees it. One mutex and condition variable guard the slots, the `stopping` flag and
 * the first adder failure. Writing ends when a write fails, an adder fails or the run is
 * interrupted; errors are rethrown only after every adder has joined.
 */
#include "ConsoleMixer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace morvelle
{

namespace ConsoleRender
{
    namespace
    {
        class Mixer
        {
        public:
            static constexpr int blockSize = 8192;

            explicit Mixer (const std::vector<Stem>& stemsToMix) : stems (stemsToMix)
            {
                for (const auto& stem : stems)
                    length = juce::jmax (length, stem.result.samples);
            }

            juce::int64 getLength() const { return length; }

            // `threads` add blocks up, each its own share; this thread writes them in order.
            float write (const juce::File& file,
                         const RenderOptions& options,
                         int threads,
                         const std::atomic<bool>& interrupted,
                         Render::ProgressBar& bar,
                         std::atomic<juce::int64>& done)
            {
                Render::WavWriter writer (file, stems.front().sampleRate, 2, options.bitDepth);
                // Rounds up: a 20000-sample mix gives (20000 + 8191) / 8192 = 3 blocks, the last
                // holding 20000 - 16384 = 3616 samples.
                const auto blocks = (length + blockSize - 1) / blockSize;
                // Two slots per adder, and block b always lives in slot b % slots.size(). With 2
                // threads and 4 slots, adder 0 fills blocks 0, 2, 4 into slots 0, 2, 0 and adder 1
                // fills blocks 1, 3, 5 into slots 1, 3, 1, so each adder can fill its next block
                // while the writer drains its last.
                slots.resize ((size_t) (2 * threads));
                std::vector<std::thread> adders;

                for (int first = 0; first < threads; ++first)
                    adders.emplace_back ([this, first, threads, blocks] { addBlocks (first, threads, blocks); });

                float peak = 0.0f;
                std::exception_ptr writeFailure;

                for (juce::int64 block = 0; block < blocks; ++block)
                {
                    auto& slot = slots[(size_t) (block % (juce::int64) slots.size())];
                    std::unique_lock lock (mutex);
                    // The slot must hold this very block and be ready; a slot claimed for this
                    // block but still being summed has `ready` false.
                    changed.wait (lock, [&] { return stopping || (slot.ready && slot.block == block); });

                    if (stopping)
                        break;

                    // The lock is released during the write; the adder that will reuse this slot
                    // waits for its `block` to be -1, so the sum is left alone meanwhile.
                    lock.unlock();
                    // Only the last block is shorter than blockSize.
                    const auto count = (int) juce::jmin ((juce::int64) blockSize, length - block * blockSize);
                    peak = juce::jmax (peak, slot.sum.getMagnitude (0, count));
                    const auto written = writer.get().writeFromAudioSampleBuffer (slot.sum, 0, count);
                    // `done` is shared with the stem renders, so the bar keeps counting from where
                    // they left it.
                    bar.update (done += count);
                    lock.lock();

                    // Setting `stopping` wakes every adder, each of which returns instead of
                    // claiming another slot.
                    if (! written || interrupted.load())
                    {
                        if (! written)
                            writeFailure = std::make_exception_ptr (std::runtime_error ("writing the mix failed"));

                        stopping = true;
                        changed.notify_all();
                        break;
                    }

                    // Setting -1 frees the slot, which is what an adder waiting to claim the next
                    // block for it looks for.
                    slot.ready = false;
                    slot.block = -1;
                    changed.notify_all();
                }

                for (auto& adder : adders)
                    adder.join();

                // A write failure is reported ahead of an adder's failure.
                for (auto error : { writeFailure, failure })
                    if (error != nullptr)
                        std::rethrow_exception (error);

                // Checked after the join and before finish(), so an interrupted mix never gets its
                // header completed.
                if (interrupted.load())
                    throw Render::Cancelled();

                writer.finish();
                return peak;
            }

        private:
            struct Slot
            {
                juce::AudioBuffer<float> sum { 2, blockSize };
                juce::int64 block = -1;
                bool ready = false;
            };

            // The adder started with `first` handles blocks first, first + step, first + 2 * step
            // and so on.
            void addBlocks (int first, int step, juce::int64 blocks)
            {
                try
                {
                    // Each adder reads through readers of its own, with small buffers: the
                    // reader asks for a few kilobytes at a time, and system calls cost more
                    // than copies here.
                    juce::OwnedArray<juce::AudioFormatReader> readers;
                    juce::WavAudioFormat wav;

                    for (const auto& stem : stems)
                    {
                        // Each stream is handed on with ownership: the buffered stream deletes the
                        // file stream, and the reader owns the buffered stream, deleting it even
                        // when opening fails.
                        auto* reader = wav.createReaderFor (
                            new juce::BufferedInputStream (new juce::FileInputStream (stem.file->temporary()), 1 << 16,
                                                           true),
                            true);

                        if (reader == nullptr)
                            throw std::runtime_error ("cannot read back " + stem.output.getFullPathName().toStdString());

                        readers.add (reader);
                    }

                    juce::AudioBuffer<float> part (2, blockSize);

                    for (auto block = (juce::int64) first; block < blocks; block += step)
                    {
                        auto& slot = slots[(size_t) (block % (juce::int64) slots.size())];

                        {
                            std::unique_lock lock (mutex);
                            // The slot is claimed under the lock before it is summed, with `ready`
                            // still false, so the writer waits for it.
                            changed.wait (lock, [&] { return stopping || slot.block == -1; });

                            if (stopping)
                                return;

                            slot.block = block;
                        }

                        // Summed without the lock; only this adder touches this slot until it sets
                        // `ready`.
                        addBlock (block * blockSize, readers, part, slot.sum);

                        const std::lock_guard lock (mutex);
                        slot.ready = true;
                        changed.notify_all();
                    }
                }
                catch (...)
                {
                    const std::lock_guard lock (mutex);

                    // Only the first failure is kept; the others are usually consequences of
                    // `stopping`.
                    if (failure == nullptr)
                        failure = std::current_exception();

                    stopping = true;
                    changed.notify_all();
                }
            }

            void addBlock (juce::int64 position,
                           juce::OwnedArray<juce::AudioFormatReader>& readers,
                           juce::AudioBuffer<float>& part,
                           juce::AudioBuffer<float>& sum) const
            {
                // Cleared first, so samples past a short stem's end stay silence in the sum.
                sum.clear();

                for (size_t i = 0; i < stems.size(); ++i)
                {
                    // A stem of 10000 samples gives 1808 samples for the block at 8192 and a
                    // negative count, so nothing, for the block at 16384.
                    const auto available = juce::jmin ((juce::int64) blockSize, stems[i].result.samples - position);

                    if (available <= 0)
                        continue;

                    if (! readers[(int) i]->read (&part, 0, (int) available, position, true, true))
                        throw std::runtime_error ("reading back " + stems[i].output.getFullPathName().toStdString()
                                                  + " failed");

                    for (int channel = 0; channel < 2; ++channel)
                        sum.addFrom (channel, 0, part, stems[i].numChannels == 1 ? 0 : channel, 0, (int) available);
                }
            }

            // Held by reference: the stems must outlive the mixer.
            const std::vector<Stem>& stems;
            juce::int64 length = 0;
            std::vector<Slot> slots;
            std::mutex mutex;
            std::condition_variable changed;
            bool stopping = false;
            std::exception_ptr failure;
        };
    }

    Mix writeMix (const std::vector<Stem>& stems,
                  const juce::File& file,
                  const RenderOptions& options,
                  int threads,
                  const std::atomic<bool>& interrupted,
                  Render::ProgressBar& bar,
                  std::atomic<juce::int64>& done)
    {
        Mixer mixer (stems);
        Mix mix;
        mix.length = mixer.getLength();
        mix.peak = mixer.write (file, options, threads, interrupted, bar, done);
        return mix;
    }
}

} // namespace morvelle
