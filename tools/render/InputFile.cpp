#include "InputFile.h"

#include "RenderError.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace morvelle
{

namespace
{
    constexpr double lowestSampleRate = 8000.0, highestSampleRate = 768000.0;

    using juce::uint64;

    // Where the sample bytes of a WAV or AIFF file start, and how many its header gives them.
    struct SampleData
    {
        uint64 start = 0, size = 0;
    };

    // False when the bytes lie (partly) past the end of the file.
    bool readAt (juce::FileInputStream& in, uint64 position, void* bytes, int count)
    {
        return position + (uint64) count <= (uint64) in.getTotalLength() && in.setPosition ((juce::int64) position)
               && in.read (bytes, count) == count;
    }

    bool isId (const juce::uint8* bytes, const char* id) { return std::memcmp (bytes, id, 4) == 0; }

    bool knownToJuce (const juce::uint8* id)
    {
        for (const auto* known : { "fmt ", "data", "bext", "smpl", "inst", "INST", "cue ", "LIST", "iXML", "axml", "acid",
                                   "Trkn" })
            if (isId (id, known))
                return true;

        return false;
    }

    // JUCE's WAV and AIFF readers parse some metadata chunks (cue labels, text) until
    // their declared end, and loop for ever when it lies past the end of the file: a
    // recording cut off in its trailing metadata. The readers are shown the file only up
    // to such a chunk. A sample chunk that runs past the end is a file cut short, which
    // the readers handle; nothing can follow it.
    juce::int64 lengthBeforeBrokenChunk (juce::FileInputStream& in)
    {
        const auto fileSize = (uint64) in.getTotalLength();
        juce::uint8 header[12];

        if (! readAt (in, 0, header, 12))
            return (juce::int64) fileSize;

        const bool bigEndian = isId (header, "FORM");

        if (! (bigEndian || isId (header, "RIFF") || isId (header, "RF64")))
            return (juce::int64) fileSize;

        juce::uint8 chunk[8];

        for (uint64 position = 12; readAt (in, position, chunk, 8);)
        {
            const uint64 size = bigEndian ? juce::ByteOrder::bigEndianInt (chunk + 4)
                                          : juce::ByteOrder::littleEndianInt (chunk + 4);
            const auto end = position + 8 + size;

            if (isId (chunk, "data") || isId (chunk, "SSND"))
            {
                if (end > fileSize)
                    break;
            }
            else if (end > fileSize && ! isId (chunk, "fmt ") && ! isId (chunk, "COMM")) // read as fixed fields
            {
                return (juce::int64) position;
            }

            position = end + (size & 1);
        }

        return (juce::int64) fileSize;
    }

    // The chunk walks below follow JUCE's readers (the last sample chunk counts, a chunk
    // claiming more than the file holds ends the walk), so they find the data JUCE reads.
    // Every size is checked against the file before it moves the position.
    std::optional<SampleData> findWavData (juce::FileInputStream& in)
    {
        const auto fileSize = (uint64) in.getTotalLength();
        juce::uint8 header[12];

        if (! readAt (in, 0, header, 12) || ! (isId (header, "RIFF") || isId (header, "RF64")) || ! isId (header + 8, "WAVE"))
            return {};

        uint64 end = 8 + (uint64) juce::ByteOrder::littleEndianInt (header + 4), position = 12, rf64DataSize = 0;

        if (isId (header, "RF64"))
        {
            // The 64-bit sizes live in a ds64 chunk, which JUCE reads only as the first one.
            juce::uint8 ds64[24];

            if (! readAt (in, 12, ds64, 24) || ! isId (ds64, "ds64"))
                return {};

            const uint64 size = juce::ByteOrder::littleEndianInt (ds64 + 4);

            if (size < 28)
                return {};

            end = 8 + juce::jmin ((uint64) juce::ByteOrder::littleEndianInt64 (ds64 + 8), fileSize);
            rf64DataSize = juce::ByteOrder::littleEndianInt64 (ds64 + 16);
            position = 20 + size + (size & 1);
        }

        std::optional<SampleData> data;
        juce::uint8 chunk[8];

        while (position < end && readAt (in, position, chunk, 8))
        {
            uint64 size = juce::ByteOrder::littleEndianInt (chunk + 4);
            position += 8;

            if (isId (chunk, "data"))
            {
                if (rf64DataSize > 0 && rf64DataSize <= (uint64) std::numeric_limits<juce::int64>::max())
                    size = rf64DataSize;

                data = SampleData { position, size };
            }
            else if (size == 0 && ! knownToJuce (chunk))
            {
                break; // JUCE's reader stops at an empty chunk it does not know
            }

            if (size > fileSize)
                break;

            position += size + (size & 1);
        }

        return data;
    }

    // What the chunk walk of an AIFF or AIFF-C file finds. Its sizes and its frame count
    // are unsigned 32-bit numbers, which JUCE's reader takes as signed.
    struct AiffLayout
    {
        juce::uint32 formSize = 0;
        std::optional<SampleData> data;     // the last SSND chunk's samples
        std::optional<juce::uint32> frames; // the last COMM chunk's frame count
        uint64 framesAt = 0;                // where that count lies in the file
    };

    std::optional<AiffLayout> findAiffLayout (juce::FileInputStream& in)
    {
        juce::uint8 header[12];

        if (! readAt (in, 0, header, 12) || ! isId (header, "FORM") || ! (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
            return {};

        AiffLayout layout;
        layout.formSize = juce::ByteOrder::bigEndianInt (header + 4);

        const auto fileSize = (uint64) in.getTotalLength();
        const uint64 end = 8 + (uint64) layout.formSize;
        uint64 position = 12;
        juce::uint8 chunk[14];

        while (position < end && readAt (in, position, chunk, 8))
        {
            const uint64 size = juce::ByteOrder::bigEndianInt (chunk + 4);
            position += 8;

            if (isId (chunk, "SSND"))
            {
                // An offset and a block size come before the samples.
                if (! readAt (in, position, chunk + 8, 4))
                    break;

                const uint64 offset = juce::ByteOrder::bigEndianInt (chunk + 8);
                layout.data = SampleData { position + 8 + offset, size >= 8 + offset ? size - 8 - offset : 0 };
            }
            else if (isId (chunk, "COMM") && readAt (in, position, chunk + 8, 6))
            {
                // The channel count, then the frame count.
                layout.frames = juce::ByteOrder::bigEndianInt (chunk + 10);
                layout.framesAt = position + 2;
            }

            if (size > fileSize)
                break;

            position += size;
            position += position & 1;
        }

        return layout;
    }

    // Reads as `source` does, except for a few 32-bit big-endian fields, which read as the
    // values given for them.
    class PatchedStream final : public juce::InputStream
    {
    public:
        struct Patch
        {
            juce::int64 position;
            juce::uint32 value;
        };

        PatchedStream (std::unique_ptr<juce::InputStream> sourceToUse, std::vector<Patch> patchesToUse)
            : source (std::move (sourceToUse)), patches (std::move (patchesToUse))
        {
        }

        juce::int64 getTotalLength() override { return source->getTotalLength(); }
        bool isExhausted() override { return source->isExhausted(); }
        juce::int64 getPosition() override { return source->getPosition(); }
        bool setPosition (juce::int64 position) override { return source->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = source->getPosition();
            const auto count = source->read (destination, maxBytes);
            auto* const bytes = static_cast<juce::uint8*> (destination);

            for (const auto& patch : patches)
            {
                const juce::uint8 value[] = { (juce::uint8) (patch.value >> 24), (juce::uint8) (patch.value >> 16),
                                              (juce::uint8) (patch.value >> 8), (juce::uint8) patch.value };

                for (juce::int64 i = 0; i < 4; ++i)
                    if (const auto at = patch.position + i - start; at >= 0 && at < count)
                        bytes[at] = value[i];
            }

            return count;
        }

    private:
        std::unique_ptr<juce::InputStream> source;
        std::vector<Patch> patches;
    };

    // JUCE's AIFF reader takes the FORM size and the COMM frame count as signed, so from
    // 2^31 on it finds no chunks or no frames. It is shown the largest value it reads right
    // instead; the frames are counted from the layout found here.
    std::unique_ptr<juce::InputStream> readableByJuce (std::unique_ptr<juce::InputStream> source, const AiffLayout& layout)
    {
        constexpr juce::uint32 largest = 0x7fffffff;
        std::vector<PatchedStream::Patch> patches;

        if (layout.formSize > largest)
            patches.push_back ({ 4, largest });

        if (layout.frames.has_value() && *layout.frames > largest)
            patches.push_back ({ (juce::int64) layout.framesAt, largest });

        if (patches.empty())
            return source;

        return std::make_unique<PatchedStream> (std::move (source), std::move (patches));
    }

    // How many of its `declared` frames libFLAC decodes from the file. Reaching the last one
    // shows a whole file at the cost of a seek; only a file that fails that is decoded through.
    juce::int64 decodableFlacFrames (const juce::File& file, juce::int64 declared)
    {
        const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                           FLAC__stream_decoder_delete);
        if (decoder == nullptr)
            throw std::bad_alloc();

        FLAC__uint64 frames = 0;

        const auto count = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* total)
        {
            *static_cast<FLAC__uint64*> (total) += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto ignore = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), count, nullptr, ignore,
                                            &frames)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            throw RenderError ("cannot read " + file.getFullPathName() + ": the FLAC decoder cannot open it");

        if (FLAC__stream_decoder_process_until_end_of_metadata (decoder.get())
            && FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) declared - 1))
            return declared;

        frames = 0;
        FLAC__stream_decoder_reset (decoder.get());
        FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
        return juce::jmin (declared, (juce::int64) frames);
    }

    // What the first bytes say a file is, to explain why JUCE's reader would not take it.
    juce::String kindFromContent (const juce::File& file)
    {
        juce::FileInputStream in (file);
        juce::uint8 header[12] {};

        if (! in.openedOk() || in.read (header, 12) != 12)
            return {};

        if ((isId (header, "RIFF") || isId (header, "RF64")) && isId (header + 8, "WAVE"))
            return "WAV";

        if (isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC")))
            return "AIFF";

        return isId (header, "fLaC") ? "FLAC" : "";
    }

    // JUCE's WAV and AIFF readers open any bit depth but convert only these; others come out
    // as whatever the buffer held before.
    bool decodable (const juce::AudioFormatReader& reader)
    {
        const auto bits = reader.bitsPerSample;
        return reader.usesFloatingPointData ? bits == 32 : (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    }
}

OpenedInput openInput (const juce::File& file)
{
    const auto name = file.getFullPathName();

    if (! file.exists())
        throw RenderError ("cannot read " + name + ": no such file");

    if (file.isDirectory())
        throw RenderError ("cannot read " + name + ": it is a directory");

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        throw RenderError ("cannot read " + name + ": " + stream.getStatus().getErrorMessage());

    juce::AudioFormatManager formats;
    auto* const wav = new juce::WavAudioFormat();
    auto* const aiff = new juce::AiffAudioFormat();
    formats.registerFormat (wav, true);
    formats.registerFormat (aiff, false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    // Through a buffer: the readers ask for a few kilobytes at a time, and a system call
    // costs more than the copy.
    std::unique_ptr<juce::InputStream> source =
        std::make_unique<juce::BufferedInputStream> (new juce::FileInputStream (file), 1 << 16, true);

    if (const auto readable = lengthBeforeBrokenChunk (stream); readable < stream.getTotalLength())
        source = std::make_unique<juce::SubregionStream> (source.release(), 0, readable, true);

    const auto aiffLayout = findAiffLayout (stream);

    if (aiffLayout.has_value())
        source = readableByJuce (std::move (source), *aiffLayout);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (source)));

    if (reader == nullptr)
    {
        const auto kind = kindFromContent (file);
        // AIFF-C files are named .aifc, which JUCE does not know.
        const auto* byExtension = file.hasFileExtension ("aifc") ? aiff
                                                                 : formats.findFormatForFileExtension (file.getFileExtension());

        if (kind.isNotEmpty() && byExtension != nullptr && byExtension->getFormatName() == kind + " file")
            throw RenderError (name + " cannot be read as " + kind + ": its header is damaged or its samples are in "
                               + "an encoding that cannot be decoded");

        throw RenderError (name + " is not in a supported format (WAV, AIFF or FLAC)");
    }

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError (name + " has " + juce::String (reader->numChannels)
                           + " channels; only mono and stereo files can be rendered");

    if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
        throw RenderError (name + " has a sample rate of " + juce::String (reader->sampleRate)
                           + " Hz; the plug-in runs at 8000 to 768000 Hz");

    const bool isWav = reader->getFormatName() == wav->getFormatName();
    const bool isAiff = reader->getFormatName() == aiff->getFormatName();

    if ((isWav || isAiff) && ! decodable (*reader))
        throw RenderError (name + " holds " + juce::String (reader->bitsPerSample) + "-bit "
                           + (reader->usesFloatingPointData ? "floating-point" : "integer")
                           + " samples, which cannot be decoded (8, 16, 24 or 32-bit integer and 32-bit float can)");

    OpenedInput opened;
    // WAV and RF64: the data size (from ds64 for RF64) over the frame size, as JUCE reads it.
    opened.declaredLength = reader->lengthInSamples;

    // AIFF: the COMM frame count. JUCE's own count is capped at what the SSND size would
    // hold if its offset and block-size fields were samples too.
    if (isAiff && aiffLayout.has_value() && aiffLayout->frames.has_value())
        opened.declaredLength = *aiffLayout->frames;

    opened.length = opened.declaredLength;

    uint64 bytesAfterData = 0;
    bool noAudioByHeader = opened.declaredLength <= 0;

    if (isWav || isAiff)
    {
        const auto data = isWav ? findWavData (stream) : (aiffLayout.has_value() ? aiffLayout->data : std::nullopt);

        if (! data.has_value())
            throw RenderError (name + " holds no audio that can be found: its chunks lead to no sample data "
                               + "(is its header damaged?)");

        const auto fileSize = (uint64) stream.getTotalLength();
        bytesAfterData = data->start < fileSize ? fileSize - data->start : 0;
        const auto available = juce::jmin (data->size, bytesAfterData);
        const auto bytesPerFrame = (uint64) (reader->numChannels * reader->bitsPerSample / 8);
        opened.length = juce::jmin (opened.declaredLength, (juce::int64) (available / bytesPerFrame));
        // An AIFF file whose COMM promises frames can still have an empty SSND chunk.
        noAudioByHeader = noAudioByHeader || data->size < bytesPerFrame;

        // JUCE's count may stop short of the frames present when it was shown a smaller
        // COMM frame count than the file's.
        reader->lengthInSamples = juce::jmax (reader->lengthInSamples, opened.length);
    }
    else if (opened.declaredLength > 0)
    {
        opened.length = decodableFlacFrames (file, opened.declaredLength);
    }

    if (noAudioByHeader)
    {
        if (bytesAfterData > 0)
            throw RenderError (name + " holds no audio by its header, though " + juce::String ((juce::int64) bytesAfterData)
                               + " bytes follow where its samples start (a recording that was never finished?)");

        throw RenderError (name + " holds no audio");
    }

    if (opened.length <= 0)
        throw RenderError (name + " holds no audio: it ends after 0 of its " + juce::String (opened.declaredLength)
                           + " declared frames");

    opened.reader = std::move (reader);
    return opened;
}

juce::String shortfallNote (const juce::File& file, const OpenedInput& input)
{
    if (input.length >= input.declaredLength)
        return {};

    auto note = file.getFullPathName() + " ends after " + juce::String (input.length) + " of its "
                + juce::String (input.declaredLength) + " declared frames; rendering the frames present";

    if (input.reader != nullptr)
        note << " (" << juce::String ((double) input.length / input.reader->sampleRate, 2) << " s)";

    return note;
}

} // namespace morvelle
