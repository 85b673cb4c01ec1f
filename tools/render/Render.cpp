/*
 * Runs an offline render and manages its output file. run pulls blocks from a Source and passes
 * each through the instance. It tracks input and output peaks, writes through the given writer,
 * and reports progress to a ProgressBar and to optional shared atomics, checking a cancel flag
 * before each block. OutputFile reserves a hidden temporary name beside the destination, and
 * commit moves that file into place, refusing to replace an existing file unless asked. WavWriter
 * writes into the temporary. The temporary is deleted on destruction unless commit succeeded.
 */
#include "Render.h"

#include "RenderError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace morvelle
{

namespace Render
{
    namespace
    {
        // strerror reads errno, so this must run right after the failing call, before anything
        // else can change errno.
        juce::String systemError() { return std::strerror (errno); }
    }

    bool showProgress (RenderOptions::Progress choice, double seconds)
    {
        // In automatic mode the bar appears only when stderr is a terminal and the audio lasts at
        // least ten seconds; always forces it, and any other choice hides it.
        constexpr double longRenderSeconds = 10.0;

        return choice == RenderOptions::Progress::always
               || (choice == RenderOptions::Progress::automatic && ::isatty (STDERR_FILENO) != 0
                   && seconds >= longRenderSeconds);
    }

    ProgressBar::ProgressBar (bool shouldShow, juce::int64 totalSamples, double sampleRateToUse)
        : show (shouldShow && totalSamples > 0), total (totalSamples), sampleRate (sampleRateToUse)
    {
    }

    ProgressBar::~ProgressBar() { finish(); }

    void ProgressBar::finish()
    {
        // A newline ends the bar's line only when something was drawn, so a second call prints
        // nothing.
        if (drawn)
            std::fputs ("\n", stderr);

        drawn = false;
    }

    void ProgressBar::update (juce::int64 done)
    {
        if (! show || complete)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto percent = (int) (100 * done / total);

        // Between the start and the end, a redraw needs both a new whole percent and 50 ms since
        // the last draw; the call that reaches the total always draws.
        if (done < total && (percent == lastPercent || now - lastDrawn < 50.0))
            return;

        lastPercent = percent;
        lastDrawn = now;
        // Once complete is set, every later update returns at once.
        complete = done >= total;

        constexpr int width = 30;
        // With width 30, being halfway through fills 15 '#' and leaves 15 '-'.
        const auto filled = (int) (width * done / total);
        // The leading carriage return overwrites the previous bar on the same line.
        const auto line = "\r[" + juce::String::repeatedString ("#", filled)
                          + juce::String::repeatedString ("-", width - filled) + "] "
                          + juce::String (percent).paddedLeft (' ', 3) + "%  "
                          + juce::String ((double) done / sampleRate, 1) + " / "
                          + juce::String ((double) total / sampleRate, 1) + " s";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        drawn = true;
    }

    Result run (juce::AudioPluginInstance& instance,
                const Source& source,
                int numChannels,
                juce::int64 length,
                double sampleRate,
                int blockSize,
                juce::AudioFormatWriter& writer,
                const Progress& progress)
    {
        Result result;
        result.samples = length;
        result.audioSeconds = (double) length / sampleRate;

        // Allocated once at full block size. setSize is called with avoidReallocating set, so the
        // shorter last block reuses this memory.
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        ProgressBar bar (progress.show, length, sampleRate);
        const auto started = juce::Time::getMillisecondCounterHiRes();

        for (juce::int64 position = 0; position < length;)
        {
            // Checked once per block, so a cancel takes effect within one block's work.
            if (progress.cancelled != nullptr && progress.cancelled->load())
                throw Cancelled();

            // For example, 1000 samples in blocks of 256 give three blocks of 256 and a last block
            // of 232.
            const auto count = (int) juce::jmin ((juce::int64) blockSize, length - position);
            buffer.setSize (numChannels, count, false, false, true);
            source (buffer, position);
            // The input peak is taken before processBlock replaces the buffer's contents in place.
            result.peakIn = juce::jmax (result.peakIn, buffer.getMagnitude (0, count));

            instance.processBlock (buffer, midi);
            // Cleared so that any MIDI the plug-in emits is not fed into the next block.
            midi.clear();

            result.peakOut = juce::jmax (result.peakOut, buffer.getMagnitude (0, count));

            if (! writer.writeFromAudioSampleBuffer (buffer, 0, count))
                throw std::runtime_error ("writing the output failed (is the disk full?)");

            position += count;
            bar.update (position);

            if (progress.done != nullptr)
                progress.done->fetch_add (count);
        }

        // Wall-clock time for the whole loop, in seconds.
        result.renderSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        return result;
    }

    OutputFile::OutputFile (const juce::File& destinationToUse) : destination (destinationToUse)
    {
        const auto folder = destination.getParentDirectory();

        if (! folder.isDirectory())
            throw RenderError ("cannot write " + destination.getFullPathName() + ": the folder "
                               + folder.getFullPathName() + " does not exist");

        // A new name beside the destination, created here so no other file is ever reused.
        juce::Random random;

        // O_EXCL makes creation fail with EEXIST when the name is taken, so each of the up to 100
        // attempts either claims a new file or tries another name.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            // A hidden name such as ".out.wav.1a2b3c.partial", in the destination's own folder.
            const auto candidate = folder.getChildFile ("." + destination.getFileName() + "."
                                                        + juce::String::toHexString (random.nextInt()) + ".partial");
            const auto descriptor = ::open (candidate.getFullPathName().toRawUTF8(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (descriptor >= 0)
            {
                ::close (descriptor);
                temporaryFile = candidate;
                return;
            }

            // Any error other than a taken name ends the search at once.
            if (errno != EEXIST)
                throw RenderError ("cannot write " + destination.getFullPathName() + ": " + systemError());
        }

        throw RenderError ("cannot write " + destination.getFullPathName() + ": no free temporary name beside it");
    }

    OutputFile::~OutputFile()
    {
        // After an error or a cancel the temporary is removed; after commit it no longer exists
        // under that name.
        if (! committed)
            temporaryFile.deleteFile();
    }

    namespace
    {
        RenderError appearedWhileRendering (const juce::File& destination)
        {
            return RenderError (destination.getFullPathName()
                                + " appeared while rendering and was kept (use --force to replace it)");
        }
    }

    void OutputFile::checkCanCommit (bool replace) const
    {
        // A check that can run ahead of commit; commit tests again itself, because the destination
        // can still appear in between.
        if (! replace && destination.exists())
            throw appearedWhileRendering (destination);
    }

    void OutputFile::commit (bool replace)
    {
        const auto from = temporaryFile.getFullPathName();
        const auto to = destination.getFullPathName();
        auto refuse = [&] { return appearedWhileRendering (destination); };

        if (replace)
        {
            // rename replaces an existing destination in one step.
            if (std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
                throw std::runtime_error ("cannot move the output into place: " + systemError().toStdString());
        }
        else if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) != 0)
        {
            // EEXIST means the destination exists and is kept. Other errors fall through to a hard
            // link, and last to a plain rename, which is tried only while the destination is still
            // absent.
            if (errno == EEXIST)
                throw refuse();

            // File systems without an exclusive rename: a hard link fails on an existing name too.
            if (::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
                ::unlink (from.toRawUTF8());
            else if (errno == EEXIST)
                throw refuse();
            else if (destination.exists() || std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
                throw std::runtime_error ("cannot move the output into place: " + systemError().toStdString());
        }

        // Set only after a successful move, so the destructor deletes the temporary when any step
        // above threw.
        committed = true;
    }

    WavWriter::WavWriter (const juce::File& fileToWrite, double sampleRate, int numChannels, int bitDepth)
        : file (fileToWrite)
    {
        // Large writes: a system call costs more than the copy on small machines. The file
        // is a fresh, empty temporary, so there is nothing to truncate (JUCE's truncate()
        // also syncs the file to disk, which waits for every other file being written).
        jassert (file.getSize() == 0);
        // The stream buffers 1 << 18 bytes, that is 256 KiB.
        auto output = std::make_unique<juce::FileOutputStream> (file, 1 << 18);

        // A position other than 0 would mean the file was not empty.
        if (! output->openedOk() || output->getPosition() != 0)
            throw RenderError ("cannot write " + file.getFullPathName() + ": " + output->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        // The writer gets the raw stream. Ownership is released only after this succeeds, so on
        // failure the unique_ptr still frees the stream.
        writer.reset (wav.createWriterFor (output.get(), sampleRate, (unsigned int) numChannels, bitDepth, {}, 0));

        if (writer == nullptr)
            throw RenderError ("WAV cannot hold " + juce::String (numChannels) + " channels of " + juce::String (bitDepth)
                               + "-bit samples at " + juce::String (sampleRate) + " Hz");

        stream = output.release(); // the writer owns it now
    }

    void WavWriter::finish()
    {
        // The stream's position is the byte count handed to it; destroying the writer flushes and
        // closes the stream, and then the file on disk must be at least that long.
        const auto expected = stream->getPosition();
        writer.reset();

        if (const auto written = file.getSize(); written < expected)
            throw std::runtime_error ("writing the output failed: the disk took " + std::to_string (written) + " of its "
                                      + std::to_string (expected) + " bytes (is it full?)");
    }

    juce::String describeFormat (int numChannels, double sampleRate, int bitDepth)
    {
        // Every channel count other than 1 is called stereo; 32 bits is named as float, and
        // 44100.0 prints as "44100 Hz".
        return juce::String (numChannels == 1 ? "mono" : "stereo") + ", " + juce::String (juce::roundToInt (sampleRate))
               + " Hz, " + (bitDepth == 32 ? juce::String ("32-bit float") : juce::String (bitDepth) + "-bit");
    }

    juce::String decibels (float gain)
    {
        // Zero and negative gains print -inf instead of taking a logarithm.
        if (gain <= 0.0f)
            return "-inf dBFS";

        // Gain 0.5 prints "-6.02 dBFS"; results are floored at -1000 dB.
        return juce::String (juce::Decibels::gainToDecibels (gain, -1000.0f), 2) + " dBFS";
    }
}

} // namespace morvelle
