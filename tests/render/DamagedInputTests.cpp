// Damaged input files, each crafted small in the test: a recording cut short renders the
// audio it holds and says so; a file with nothing to render is refused before anything is
// written.
#include "RenderToolSupport.h"

#include <functional>
#include <optional>
#include <sys/resource.h>

namespace morvelle
{

using namespace RenderToolSupport;

namespace
{
    // The sample rate every crafted file declares: wavFile writes it into the fmt chunk, while
    // aiffFile writes its own fixed 44100 Hz bytes into COMM.
    constexpr double rate = 44100.0;

    // Interleaved 16-bit samples, as WAV (little-endian) or AIFF (big-endian) store them.
    juce::MemoryBlock pcm16 (const juce::AudioBuffer<float>& buffer, bool bigEndian)
    {
        juce::MemoryOutputStream out;

        // Frames are the outer loop and channels the inner, so stereo comes out L0 R0 L1 R1; 1024
        // stereo frames give 1024 × 2 × 2 = 4096 bytes, the size the refusal messages quote.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            {
                // Scaling by 32767 maps 1.0 to 32767 and -1.0 to -32767, so the full-scale noise
                // below stays inside a short.
                const auto sample = (short) juce::roundToInt (buffer.getSample (channel, i) * 32767.0f);
                bigEndian ? out.writeShortBigEndian (sample) : out.writeShort (sample);
            }

        return out.getMemoryBlock();
    }

    // `count` must not exceed the buffer's length. A count of 0 gives a buffer with the channels
    // and no frames, which is how flacFile makes an empty FLAC.
    juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& buffer, int count)
    {
        juce::AudioBuffer<float> first (buffer.getNumChannels(), count);
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            first.copyFrom (channel, 0, buffer, channel, 0, count);
        return first;
    }

    juce::MemoryBlock firstBytes (const juce::MemoryBlock& block, size_t count)
    {
        // Asking for more bytes than the block holds returns the whole block rather than reading
        // past it.
        return { block.getData(), juce::jmin (count, block.getSize()) };
    }

    // The defaults describe a true 16-bit stereo PCM header; each case overrides only the fields
    // it damages.
    struct Wav
    {
        // Tag 1 is integer PCM and tag 3 is IEEE float, the two the refusal cases use.
        int formatTag = 1, numChannels = 2, bitsPerSample = 16;
        // Only the number written in the chunk header: the fmt body written below is 16 bytes
        // whatever this says.
        juce::uint32 fmtSize = 16;
        std::optional<juce::uint32> dataSize {}; // the bytes given when absent
        std::optional<juce::uint64> rf64Size {}; // an RF64 file, its data size in the ds64 chunk
    };

    // One fmt and one data chunk; the sizes written need not be true.
    juce::MemoryBlock wavFile (const Wav& wav, const juce::MemoryBlock& samples)
    {
        // With no override the data size is the true byte count of `samples`.
        const auto dataSize = wav.dataSize.value_or ((juce::uint32) samples.getSize());
        // Bytes per frame, with each sample rounded up to whole bytes: 16-bit stereo gives 2 × 2 =
        // 4 and 13-bit mono gives 1 × 2 = 2. The declared frame counts in the tests divide a byte
        // size by this.
        const auto blockAlign = wav.numChannels * ((wav.bitsPerSample + 7) / 8);
        juce::MemoryOutputStream out;

        if (wav.rf64Size.has_value())
        {
            out.write ("RF64", 4);
            // -1 writes 0xffffffff, the placeholder that sends a reader to the ds64 chunk for the
            // real size.
            out.writeInt (-1);
            out.write ("WAVE", 4);
            out.write ("ds64", 4);
            // 28 bytes: three 64-bit sizes (RIFF, data, sample count) and a 32-bit table length of
            // 0.
            out.writeInt (28);
            // 72 bytes follow the RIFF size field before the samples: "WAVE" 4, ds64 8 + 28, fmt 8
            // + 16, and the data header 8.
            out.writeInt64 ((juce::int64) (*wav.rf64Size + 72));
            out.writeInt64 ((juce::int64) *wav.rf64Size);
            // For 2^40 bytes at 4 bytes a frame this declares 2^38 frames, the count the cut-short
            // test expects.
            out.writeInt64 ((juce::int64) (*wav.rf64Size / (juce::uint64) blockAlign));
            out.writeInt (0);
        }
        else
        {
            out.write ("RIFF", 4);
            // 36 counts "WAVE" (4), the fmt chunk (8 + 16) and the data chunk header (8).
            out.writeInt ((int) (36 + dataSize));
            out.write ("WAVE", 4);
        }

        out.write ("fmt ", 4);
        out.writeInt ((int) wav.fmtSize);
        out.writeShort ((short) wav.formatTag);
        out.writeShort ((short) wav.numChannels);
        out.writeInt ((int) rate);
        out.writeInt ((int) rate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) wav.bitsPerSample);
        out.write ("data", 4);
        // In RF64 the data size is also the placeholder, so the only size a reader can use is the
        // one in ds64.
        out.writeInt (wav.rf64Size.has_value() ? -1 : (int) dataSize);
        // All of `samples` is appended, whatever size was declared.
        out << samples;
        return out.getMemoryBlock();
    }

    struct Aiff
    {
        // Frames defaults to 0, which declares an empty file; the refusal cases use that, and a
        // whole file must set it.
        juce::uint32 frames = 0;              // as the COMM chunk declares them
        std::optional<juce::uint32> ssndSize {}; // true when absent
        std::optional<juce::uint32> formSize {}; // true when absent
        // False leaves only COMM, so frames can be declared with no sample chunk at all.
        bool withSsnd = true;
        const char* compression = nullptr; // an AIFF-C file with this compression type
    };

    // Stereo 16-bit at 44100 Hz: a COMM and an SSND chunk; the sizes written need not be true.
    juce::MemoryBlock aiffFile (const Aiff& aiff, const juce::MemoryBlock& samples)
    {
        // The 8 extra bytes are SSND's offset and block size fields, which its size counts: 4096
        // sample bytes give 4104.
        const auto ssndSize = aiff.ssndSize.value_or ((juce::uint32) samples.getSize() + 8);
        // Plain COMM is channels 2 + frames 4 + bits 2 + rate 10 = 18 bytes; AIFF-C adds a 4-byte
        // compression type and a 2-byte empty name.
        const juce::uint32 commSize = aiff.compression != nullptr ? 24 : 18; // an empty name after the type
        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        // The true FORM size counts the form type, then each chunk's header and body: for 4096
        // sample bytes in plain AIFF, 4 + 8 + 18 + 8 + 4104 = 4142.
        out.writeIntBigEndian ((int) aiff.formSize.value_or (4 + 8 + commSize + (aiff.withSsnd ? 8 + ssndSize : 0)));
        out.write (aiff.compression != nullptr ? "AIFC" : "AIFF", 4);
        out.write ("COMM", 4);
        out.writeIntBigEndian ((int) commSize);
        // Stereo and, two lines below, 16 bits are written whatever `samples` holds; the "sowt"
        // case passes little-endian samples to match its compression type.
        out.writeShortBigEndian (2);
        out.writeIntBigEndian ((int) aiff.frames);
        out.writeShortBigEndian (16);
        out.write ("\x40\x0e\xac\x44\0\0\0\0\0\0", 10); // 44100 as an 80-bit float

        if (aiff.compression != nullptr)
        {
            out.write (aiff.compression, 4);
            // An empty name: a zero length byte and one pad byte, which keeps the chunk length
            // even.
            out.write ("\0\0", 2);
        }

        if (aiff.withSsnd)
        {
            out.write ("SSND", 4);
            out.writeIntBigEndian ((int) ssndSize);
            out.writeIntBigEndian (0); // offset
            out.writeIntBigEndian (0); // block size
            out << samples;
        }

        return out.getMemoryBlock();
    }

    // Encodes the first `length` frames as 16-bit FLAC by way of a temporary file, because
    // writeAudio writes only to files, and returns the file's bytes.
    juce::MemoryBlock flacFile (const juce::AudioBuffer<float>& signal, int length)
    {
        const auto scratch = juce::File::createTempFile ("flac");
        juce::FlacAudioFormat flac;
        writeAudio (scratch, flac, firstFrames (signal, length), rate, 16);
        juce::MemoryBlock bytes;
        scratch.loadFileAsData (bytes);
        scratch.deleteFile();
        return bytes;
    }

    // A RIFF chunk: its ID, its size and `body`, which may be shorter than `size` says.
    juce::MemoryBlock riffChunk (const char* id, juce::uint32 size, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.write (id, 4);
        // The size is written as given and the body appended without checking it against that
        // size.
        out.writeInt ((int) size);
        out << body;
        return out.getMemoryBlock();
    }

    // `wav` (one 16-byte fmt chunk, then data) with `chunk` inserted at `offset` and the RIFF
    // size grown by `riffGrowth`.
    juce::MemoryBlock withChunk (const juce::MemoryBlock& wav, size_t offset, const juce::MemoryBlock& chunk,
                                 juce::uint32 riffGrowth)
    {
        juce::MemoryBlock result (wav);
        result.insert (chunk.getData(), chunk.getSize(), offset);
        // The old size is read from `wav`. Its bytes 4 to 7 are the RIFF size, and they match
        // `result` because the offsets used, 36 and the end of the file, lie past them.
        const auto riffSize = juce::ByteOrder::littleEndianInt (static_cast<const char*> (wav.getData()) + 4) + riffGrowth;
        // The grown size goes back byte by byte in little-endian order, as RIFF stores it.
        result[4] = (char) (riffSize & 0xff);
        result[5] = (char) ((riffSize >> 8) & 0xff);
        result[6] = (char) ((riffSize >> 16) & 0xff);
        result[7] = (char) ((riffSize >> 24) & 0xff);
        return result;
    }

    // trimEnd keeps a trailing newline from adding an empty line to the count.
    int lineCount (const juce::String& text) { return juce::StringArray::fromLines (text.trimEnd()).size(); }
}

TEST_F (RenderTool, FileCutShortRendersTheFramesItHoldsAndSaysSo)
{
    // 10 × 4096 + 100 = 41060 frames: ten full 4096-frame FLAC frames and a short eleventh. The
    // WAV and AIFF cases use only the first 1024.
    const auto signal = testSignal (2, 10 * 4096 + 100, rate);
    const auto littleEndian = pcm16 (firstFrames (signal, 1024), false), bigEndian = pcm16 (firstFrames (signal, 1024), true);

    // JUCE's FLAC writer puts 4096 frames in each FLAC frame, each coded on its own, so a
    // file of the first six frames is the start of the file of all of them.
    const auto wholeFlac = flacFile (signal, signal.getNumSamples());
    // Only the size is kept: the byte offset in wholeFlac where its seventh FLAC frame begins.
    const auto sixFlacFrames = flacFile (signal, 6 * 4096).getSize();

    // `whole` becomes the reference file that the tool's output is checked against; `damaged` is
    // what the tool reads.
    struct Case
    {
        const char* name;
        const char* fileName;
        juce::MemoryBlock whole, damaged;  // the reference holds at least the frames present
        juce::int64 present, declared;     // equal for a whole file
    };

    // Worked counts: 0xffffff00 bytes / 4 = 1073741760 frames, and 2^30 bytes / 4 = 2^28. The WAV
    // cut inside a frame keeps 4093 bytes, which is 1023 whole frames and one stray byte. The FLAC
    // cut 100 bytes into its seventh frame keeps 6 × 4096 = 24576 of its 41060 frames.
    const Case cases[] = {
        { "WAV declaring 4 GB in 4 KB", "cut.wav", wavFile ({}, littleEndian),
          wavFile ({ .dataSize = 0xffffff00u }, littleEndian), 1024, 0xffffff00 / 4 },
        { "WAV cut inside a frame", "cut.wav", wavFile ({}, littleEndian),
          wavFile ({ .dataSize = 0xffffff00u }, firstBytes (littleEndian, 4096 - 3)), 1023, 0xffffff00 / 4 },
        { "RF64 declaring a terabyte", "cut.wav", wavFile ({}, littleEndian),
          wavFile ({ .rf64Size = juce::uint64 (1) << 40 }, littleEndian), 1024, (juce::int64 (1) << 40) / 4 },
        { "AIFF declaring 1 GB in 4 KB", "cut.aiff", aiffFile ({ .frames = 1024 }, bigEndian),
          aiffFile ({ .frames = 1 << 28, .ssndSize = (1u << 30) + 8 }, bigEndian), 1024, 1 << 28 },
        { "AIFF whole", "whole.aiff", aiffFile ({ .frames = 1024 }, bigEndian), aiffFile ({ .frames = 1024 }, bigEndian),
          1024, 1024 },
        // The declared frames are COMM's, not what the SSND size (with its offset and block
        // size fields) would hold.
        { "AIFF whose whole SSND holds fewer frames than COMM declares", "short.aiff",
          aiffFile ({ .frames = 1024 }, bigEndian), aiffFile ({ .frames = 2048 }, bigEndian), 1024, 2048 },
        // The FORM size and the COMM frame count are unsigned 32-bit numbers.
        { "AIFF with a FORM size of 2^31", "form.aiff", aiffFile ({ .frames = 1024 }, bigEndian),
          aiffFile ({ .frames = 1024, .formSize = 1u << 31 }, bigEndian), 1024, 1024 },
        { "AIFF with placeholder sizes", "placeholders.aiff", aiffFile ({ .frames = 1024 }, bigEndian),
          aiffFile ({ .frames = 0xffffffffu, .ssndSize = 0xffffffffu, .formSize = 0xffffffffu }, bigEndian), 1024,
          0xffffffff },
        { "AIFF declaring 2^31 frames", "frames.aiff", aiffFile ({ .frames = 1024 }, bigEndian),
          aiffFile ({ .frames = 1u << 31 }, bigEndian), 1024, juce::int64 (1) << 31 },
        { "AIFF-C named .aifc, little-endian, cut short", "cut.aifc", aiffFile ({ .frames = 1024 }, bigEndian),
          aiffFile ({ .frames = 4096, .compression = "sowt" }, littleEndian), 1024, 4096 },
        { "FLAC cut inside its seventh frame", "cut.flac", wholeFlac, firstBytes (wholeFlac, sixFlacFrames + 100),
          6 * 4096, signal.getNumSamples() },
        { "FLAC whole", "whole.flac", wholeFlac, wholeFlac, signal.getNumSamples(), signal.getNumSamples() },
        // JUCE's reader parses cue labels up to their declared end, for ever when that is
        // past the end of the file; the audio before them is whole.
        { "WAV cut in its trailing cue labels", "labels.wav", wavFile ({}, littleEndian),
          withChunk (wavFile ({}, littleEndian), wavFile ({}, littleEndian).getSize(),
                     riffChunk ("LIST", 4096, juce::MemoryBlock ("adtllabl\x40\0\0\0\1\0\0\0cue", 15)), 4096 + 8),
          1024, 1024 },
        { "WAV with an empty LIST chunk before its samples", "list.wav", wavFile ({}, littleEndian),
          withChunk (wavFile ({}, littleEndian), 36, riffChunk ("LIST", 0, {}), 8), 1024, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // JUCE opens a named file by its extension, and knows no .aifc.
        const auto extension = file (c.fileName).getFileExtension();
        // Every case also writes a reference file beside the damaged one.
        const auto referenceFile = file ("reference" + (extension == ".aifc" ? juce::String (".aiff") : extension));
        ASSERT_TRUE (referenceFile.replaceWithData (c.whole.getData(), c.whole.getSize()));
        ASSERT_TRUE (file (c.fileName).replaceWithData (c.damaged.getData(), c.damaged.getSize()));

        ToolRun result;
        {
            // 16 << 20 is 16 MiB, far below the gigabytes and terabyte some headers declare. The
            // braces end `limit`'s lifetime right after the run, so the reads and renders below
            // fall outside it.
            const FileSizeLimit limit (16 << 20);
            result = run ({ c.fileName, "out.wav", "--force" });
        }
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.out.startsWith ("Wrote ")) << result.out;
        EXPECT_EQ (lineCount (result.out), 1) << result.out;

        // A cut file must give exactly one warning line naming its full path and both counts; a
        // whole file must leave err empty.
        if (c.present < c.declared)
        {
            EXPECT_EQ (lineCount (result.err), 1) << result.err;
            EXPECT_TRUE (result.err.startsWith ("morvelle-render: " + file (c.fileName).getFullPathName() + " ends after "
                                                + juce::String (c.present) + " of its " + juce::String (c.declared)
                                                + " declared frames"))
                << result.err;
        }
        else
        {
            EXPECT_TRUE (result.err.isEmpty()) << result.err;
        }

        const auto reference = readAudio (referenceFile);
        // firstFrames below reads c.present frames from the reference, so it must hold at least
        // that many.
        ASSERT_GE (reference.samples.getNumSamples(), c.present);

        const auto rendered = readAudio (file ("out.wav")).samples;
        EXPECT_EQ (rendered.getNumSamples(), c.present);
        // The expected audio is the hosted plug-in, with default settings and 512-frame blocks,
        // run over exactly the frames present; the match must be exact.
        EXPECT_EQ (largestDifference (rendered, renderInProcess (firstFrames (reference.samples, (int) c.present), rate, 512, {})),
                   0.0f);
    }
}

// Console stems are read by the same rules: each renders as it does alone on its pair.
TEST_F (RenderTool, ConsoleStemsCutShortOrWithLargeSizesRenderAsTheyDoAlone)
{
    const auto signal = testSignal (2, 1024, rate);
    // Every size is the 0xffffffff placeholder over 1024 big-endian frames.
    const auto placeholders = aiffFile ({ .frames = 0xffffffffu, .ssndSize = 0xffffffffu, .formSize = 0xffffffffu },
                                        pcm16 (signal, true));
    // Little-endian AIFF-C whose COMM declares exactly the 1024 frames present, so despite its
    // 2^31 FORM size it draws no warning.
    const auto aifc = aiffFile ({ .frames = 1024, .formSize = 1u << 31, .compression = "sowt" }, pcm16 (signal, false));
    ASSERT_TRUE (file ("placeholders.aiff").replaceWithData (placeholders.getData(), placeholders.getSize()));
    ASSERT_TRUE (file ("large.aifc").replaceWithData (aifc.getData(), aifc.getSize()));

    // Outputs go into out/ under each input's name with .wav.
    const auto console = run ({ "--console", "--out-dir", "out", "--jobs", "2", "placeholders.aiff", "large.aifc" });
    ASSERT_EQ (console.exitCode, 0) << console.err;
    // Exactly one warning, for the placeholder stem: 1024 / 44100 ≈ 0.0232 s, printed as 0.02 s.
    EXPECT_EQ (console.err.trimEnd(), "morvelle-render: " + file ("placeholders.aiff").getFullPathName()
                                          + " ends after 1024 of its 4294967295 declared frames; rendering the frames "
                                          + "present (0.02 s)");

    const std::pair<const char*, const char*> stems[] = { { "placeholders.aiff", "placeholders.wav" },
                                                          { "large.aifc", "large.wav" } };
    // A stem's position in the console is the pair it renders on: the first is pair 0 and the
    // second pair 1.
    int pair = 0;

    for (const auto& [input, output] : stems)
    {
        SCOPED_TRACE (input);
        // single.wav is replaced each round because of --force.
        ASSERT_EQ (run ({ input, "single.wav", "--force", "--set", "channel=" + juce::String (pair++) }).exitCode, 0);
        const auto rendered = readAudio (file ("out").getChildFile (output)).samples;
        EXPECT_EQ (rendered.getNumSamples(), 1024);
        EXPECT_EQ (largestDifference (rendered, readAudio (file ("single.wav")).samples), 0.0f);
    }
}

TEST_F (RenderTool, RefusesInputWithNothingToRenderAndWritesNothing)
{
    // Full-scale noise, 1024 stereo frames, which is 4096 bytes.
    const auto noise = pcm16 (testSignal (2, 1024, rate, 1.0f), false);
    // A one-frame signal gives testSignal a sample to take its peak from; flacFile then keeps none
    // of it.
    const auto emptyFlac = flacFile (testSignal (2, 1, rate), 0);

    struct Case
    {
        const char* problem;
        const char* fileName;
        juce::MemoryBlock bytes;
        const char* message;
    };

    // The 3-byte cuts are less than one 4-byte frame, so 0 frames are present. An SSND size of 8
    // covers only its offset and block size fields, so it holds no samples while 4096 bytes
    // follow. emptyFlac's size spans the bytes before any audio frame, so 100 more bytes end
    // inside the first frame of a 4096-frame file.
    const Case cases[] = {
        { "fmt chunk claiming 4 GB", "in.wav", wavFile ({ .fmtSize = 0xffffff00u }, noise),
          "holds no audio that can be found" },
        { "13-bit integer", "in.wav", wavFile ({ .numChannels = 1, .bitsPerSample = 13 }, noise),
          "holds 13-bit integer samples, which cannot be decoded" },
        { "16-bit float", "in.wav", wavFile ({ .formatTag = 3, .bitsPerSample = 16 }, noise),
          "holds 16-bit floating-point samples, which cannot be decoded" },
        { "64-bit float, which JUCE does not open", "in.wav", wavFile ({ .formatTag = 3, .bitsPerSample = 64 }, noise),
          "cannot be read as WAV: its header is damaged or its samples are in an encoding" },
        { "no frames", "in.wav", wavFile ({}, {}), "in.wav holds no audio" },
        { "a recording never finished", "in.wav", wavFile ({ .dataSize = 0 }, noise),
          "holds no audio by its header, though 4096 bytes follow where its samples start" },
        { "header alone, promising frames", "in.wav", wavFile ({ .dataSize = 0xffffff00u }, firstBytes (noise, 3)),
          "holds no audio: it ends after 0 of its 1073741760 declared frames" },
        { "AIFF with no frames", "in.aiff", aiffFile ({}, {}), "in.aiff holds no audio" },
        { "AIFF promising frames without a sample chunk", "in.aiff", aiffFile ({ .frames = 1000, .withSsnd = false }, {}),
          "holds no audio that can be found" },
        { "AIFF whose COMM promises frames and whose SSND holds none", "in.aiff",
          aiffFile ({ .frames = 1024, .ssndSize = 8 }, noise),
          "holds no audio by its header, though 4096 bytes follow where its samples start" },
        { "AIFF header alone, with placeholder sizes", "in.aiff",
          aiffFile ({ .frames = 0xffffffffu, .ssndSize = 0xffffffffu, .formSize = 0xffffffffu }, firstBytes (noise, 3)),
          "holds no audio: it ends after 0 of its 4294967295 declared frames" },
        { "AIFF-C in an encoding JUCE does not decode, named .aifc", "in.aifc",
          aiffFile ({ .frames = 1024, .compression = "ulaw" }, firstBytes (noise, 1024)),
          "in.aifc cannot be read as AIFF: its header is damaged or its samples are in an encoding" },
        { "FLAC with no frames", "in.flac", emptyFlac, "in.flac holds no audio" },
        { "FLAC cut inside its first frame", "in.flac",
          firstBytes (flacFile (testSignal (2, 4096, rate), 4096), emptyFlac.getSize() + 100),
          "holds no audio: it ends after 0 of its 4096 declared frames" },
    };

    // Each case gets a fresh folder, so no case sees a file left by another.
    inCaseFolders (folder, cases, [&] (const auto& c, const juce::File& caseFolder)
    {
        ASSERT_TRUE (caseFolder.getChildFile (c.fileName).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        expectRefused (caseFolder, { c.fileName, "out.wav" }, { c.message });
    });
}

} // namespace morvelle
