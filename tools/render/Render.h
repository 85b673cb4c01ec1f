#pragma once

#include "CommandLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace morvelle
{

namespace Render
{
    // Fills the whole buffer with the samples starting at `position`.
    using Source = std::function<void (juce::AudioBuffer<float>&, juce::int64 position)>;

    struct Result
    {
        juce::int64 samples = 0;
        double audioSeconds = 0.0, renderSeconds = 0.0;
        float peakIn = 0.0f, peakOut = 0.0f;
    };

    struct Progress
    {
        bool show = false;
        const std::atomic<bool>* cancelled = nullptr; // stops the render when set
        std::atomic<juce::int64>* done = nullptr;     // when set, counts the samples rendered
    };

    // Whether a render of `seconds` of audio shows a progress bar: by default only on a
    // terminal, and only when it takes a while.
    bool showProgress (RenderOptions::Progress choice, double seconds);

    // One line on stderr, redrawn in place; at most about twenty times a second.
    class ProgressBar
    {
    public:
        ProgressBar (bool shouldShow, juce::int64 totalSamples, double sampleRate);
        ~ProgressBar();

        void update (juce::int64 done);

        // Ends the line, so what is printed next starts on a line of its own.
        void finish();

    private:
        const bool show;
        const juce::int64 total;
        const double sampleRate;
        int lastPercent = -1;
        double lastDrawn = 0.0;
        bool drawn = false, complete = false;
    };

    // Thrown when Progress::cancelled is set.
    struct Cancelled
    {
    };

    // Runs `length` samples from `source` through `instance` in blocks of `blockSize`
    // samples (the last one shorter) and writes them to `writer`.
    Result run (juce::AudioPluginInstance& instance,
                const Source& source,
                int numChannels,
                juce::int64 length,
                double sampleRate,
                int blockSize,
                juce::AudioFormatWriter& writer,
                const Progress& progress);

    // A file written beside its destination and moved there only when complete; the
    // partial file is deleted if it never is.
    class OutputFile
    {
    public:
        // Throws RenderError when the destination's folder cannot be written to.
        explicit OutputFile (const juce::File& destination);
        ~OutputFile();

        const juce::File& temporary() const { return temporaryFile; }

        // Throws what commit() would for a destination that appeared while rendering, so a
        // caller with several files can check them all before moving any.
        void checkCanCommit (bool replace) const;

        // Moves the file into place. Without `replace` an existing destination is an error,
        // even one that appeared while rendering.
        void commit (bool replace);

    private:
        juce::File destination, temporaryFile;
        bool committed = false;
    };

    // WAV into `file`, an empty temporary from OutputFile: 32 means 32-bit float, 16 and
    // 24 integer samples.
    class WavWriter
    {
    public:
        // Throws RenderError when the file cannot be written or WAV cannot hold the format.
        WavWriter (const juce::File& file, double sampleRate, int numChannels, int bitDepth);

        juce::AudioFormatWriter& get() { return *writer; }

        // Completes the header. Throws std::runtime_error when the file did not take every
        // byte: the last ones leave the stream's buffer only here, and a full disk would
        // otherwise pass unnoticed.
        void finish();

    private:
        juce::File file;
        std::unique_ptr<juce::AudioFormatWriter> writer;
        juce::FileOutputStream* stream = nullptr; // owned by the writer
    };

    juce::String decibels (float gain);

    // "stereo, 48000 Hz, 32-bit float"
    juce::String describeFormat (int numChannels, double sampleRate, int bitDepth);
}

} // namespace morvelle
