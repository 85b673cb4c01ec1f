// The audio thread must never allocate: every operator new in this executable is
// counted while a block is being processed.
#include "Parameters.h"
#include "ProcessorDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
    // Relaxed atomics suffice because only whether the flag is on matters; any thread that
    // allocates while it is on is counted too.
    std::atomic<bool> counting { false };
    std::atomic<int> allocations { 0 };

    void* countedAllocation (std::size_t size)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);

        // malloc may return null for a zero size, so such a request asks for one byte to keep
        // operator new's result non-null.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }

    void* countedAlignedAllocation (std::size_t size, std::align_val_t alignment)
    {
        if (counting.load (std::memory_order_relaxed))
            allocations.fetch_add (1, std::memory_order_relaxed);

        const auto align = (std::size_t) alignment;
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 40 bytes at alignment 32 become (40 + 31) / 32 * 32 = 64.
        if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
            return p;
        throw std::bad_alloc();
    }

    int allocationsDuring (TalvoriAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
    {
        // The MIDI buffer is made before counting starts, and the count is reset before the flag
        // goes on, so only processBlock's own allocations are seen.
        juce::MidiBuffer midi;
        allocations = 0;
        counting = true;
        processor.processBlock (buffer, midi);
        counting = false;
        return allocations.load();
    }
}

// Replacing the global forms routes every new in the executable, the library's and the test
// framework's included, through the counter.
void* operator new (std::size_t size) { return countedAllocation (size); }
void* operator new[] (std::size_t size) { return countedAllocation (size); }
void* operator new (std::size_t size, std::align_val_t a) { return countedAlignedAllocation (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAlignedAllocation (size, a); }
// free releases both malloc and aligned_alloc blocks, so every delete form can use it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// Without this check, a counter that never ran would let every zero below pass.
TEST (Realtime, CounterSeesAnAllocation)
{
    counting = true;
    allocations = 0;
    auto* p = new int (3);
    counting = false;
    delete p;
    EXPECT_EQ (allocations.load(), 1);
}

TEST (Realtime, ProcessBlockNeverAllocatesAtAnyOversamplingSetting)
{
    for (const float oversample : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
    {
        SCOPED_TRACE (oversample);
        TalvoriAudioProcessor processor;
        setParameter (processor, oversampleID, oversample);
        setParameter (processor, noiseID, 50.0f);
        processor.prepareToPlay (48000.0, 512);

        // Long enough for several noise refills; pair and type keep changing, so the
        // filters are redesigned while the ramps run.
        for (int block = 0; block < 120; ++block)
        {
            if (block % 10 == 0)
            {
                // On every tenth block the pair steps by 7 modulo 36 (block 60 gives 42 % 36 = 6),
                // the type cycles 0 to 4, and drive takes block % 13 (block 20 gives 7).
                setParameter (processor, channelID, (float) ((block / 10 * 7) % 36));
                setParameter (processor, typeID, (float) (block / 10 % 5));
                setParameter (processor, driveID, (float) (block % 13));
            }

            // Every third block is 512 samples long; the others are 64 + block (65 at block 1, 183
            // at block 119), never more than the prepared 512.
            juce::AudioBuffer<float> buffer (2, block % 3 == 0 ? 512 : 64 + block);
            for (int n = 0; n < buffer.getNumSamples(); ++n)
                buffer.setSample (0, n, buffer.getSample (1, n) + 0.5f * std::sin ((float) n * 0.01f));

            ASSERT_EQ (allocationsDuring (processor, buffer), 0) << "block " << block;
        }
    }
}

TEST (Realtime, MonoAndOversizedBlocksDoNotAllocateEither)
{
    TalvoriAudioProcessor processor;
    useChannels (processor, 1);
    setParameter (processor, oversampleID, 4.0f);
    processor.prepareToPlay (44100.0, 128);

    // 128 is the prepared size, 1 the smallest, and 1000 more than prepared.
    for (const int size : { 128, 1, 1000 })
    {
        juce::AudioBuffer<float> buffer (1, size);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        EXPECT_EQ (allocationsDuring (processor, buffer), 0) << size;
    }
}
