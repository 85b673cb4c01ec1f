/*
 * Supplies the generated signals, the file writing and reading, and the in-process reference that
 * the tool's output is compared against. testSignal is seeded, so equal arguments give equal
 * samples; writeAudio and writeWav put a buffer into a file, and readAudio brings a file back as
 * float samples with its rate and format. loadConfigured hosts the built bundle and sets
 * normalised values on the parameters parameterWithId finds, and renderInProcess runs that plug-in
 * block by block. largestDifference is the measure the tests use, where 0 means sample-exact.
 */
#include "RenderToolSupport.h"

namespace morvelle
{

namespace RenderToolSupport
{
    juce::AudioBuffer<float> testSignal (int numChannels, int length, double sampleRate, float peak)
    {
        juce::AudioBuffer<float> buffer (numChannels, length);
        // The fixed seed repeats the noise on every call, so a tool run and its in-process
        // reference see identical input.
        juce::Random random (1234);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
            {
                const auto t = i / sampleRate;
                // Channel c gets a partial at 110 + 55c Hz (110 and 165 Hz for stereo), a shared
                // partial at 2750 Hz, and noise within ±0.1.
                buffer.setSample (channel, i,
                                  (float) (0.6 * std::sin (juce::MathConstants<double>::twoPi * (110.0 + 55.0 * channel) * t)
                                           + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2750.0 * t)
                                           + 0.1 * (random.nextDouble() * 2.0 - 1.0)));
            }

        // getMagnitude is the largest absolute sample over all channels, so after this gain the
        // peak is exactly `peak`; length must be at least 1 for a peak to exist.
        buffer.applyGain (peak / buffer.getMagnitude (0, length));
        return buffer;
    }

    void writeAudio (const juce::File& file,
                     juce::AudioFormat& format,
                     const juce::AudioBuffer<float>& buffer,
                     double sampleRate,
                     int bitDepth)
    {
        // deleteFile also returns true when there was no file. An ASSERT in a void helper returns
        // only from the helper, and callers that stop on it check HasFatalFailure.
        ASSERT_TRUE (file.deleteFile()); // a FileOutputStream appends to an existing file
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), bitDepth, {}, 0));
        ASSERT_NE (writer, nullptr) << format.getFormatName();
        // The writer now owns the stream. Releasing it only once the writer is known to be
        // non-null leaves the unique_ptr to delete the stream if createWriterFor fails.
        stream.release();
        // The writer finishes the file when it is destroyed as this function returns.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth)
    {
        juce::WavAudioFormat wav;
        writeAudio (file, wav, buffer, sampleRate, bitDepth);
    }

    Audio readAudio (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        Audio audio;
        // The failure is non-fatal: the caller gets zero frames at rate 0, so its own checks fail
        // instead of crashing.
        if (reader == nullptr)
        {
            ADD_FAILURE() << "cannot read " << file.getFullPathName();
            return audio;
        }

        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // Both flags are true, so a stereo file is read into both channels.
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        audio.sampleRate = reader->sampleRate;
        audio.bitDepth = (int) reader->bitsPerSample;
        audio.isFloat = reader->usesFloatingPointData;
        return audio;
    }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Size mismatches are non-fatal, so the largest difference over the overlapping channels
        // and frames is still returned.
        EXPECT_EQ (a.getNumChannels(), b.getNumChannels());
        EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
        float largest = 0.0f;

        for (int channel = 0; channel < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++channel)
            for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
                largest = juce::jmax (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

        return largest;
    }

    juce::AudioProcessorParameter* parameterWithId (juce::AudioPluginInstance& instance, const char* id)
    {
        // The hosted parameters are matched on the decimal form of the id's String hash with the
        // sign bit cleared; the loop returns nullptr when none matches.
        const auto vst3Id = juce::String (juce::String (id).hashCode() & 0x7fffffff);

        for (auto* p : instance.getParameters())
            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
                if (withId->getParameterID() == vst3Id)
                    return p;
        return nullptr;
    }

    std::unique_ptr<juce::AudioPluginInstance> loadConfigured (double sampleRate,
                                                               int blockSize,
                                                               int numChannels,
                                                               const NormalisedSettings& settings)
    {
        juce::String error;
        auto plugin = HostedPlugin::load (bundle, sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin == nullptr)
            return {};

        if (numChannels == 1)
        {
            // The plug-in is released before its layout changes and prepared again afterwards, at
            // the same rate and block size.
            plugin->releaseResources();
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            EXPECT_TRUE (plugin->setBusesLayout (mono));
            plugin->prepareToPlay (sampleRate, blockSize);
        }

        for (const auto& [id, normalised] : settings)
            parameterWithId (*plugin, id)->setValueNotifyingHost (normalised);

        return plugin;
    }

    juce::AudioBuffer<float> renderInProcess (const juce::AudioBuffer<float>& input,
                                              double sampleRate,
                                              int blockSize,
                                              const NormalisedSettings& settings)
    {
        auto plugin = loadConfigured (sampleRate, blockSize, input.getNumChannels(), settings);
        juce::AudioBuffer<float> output (input);
        if (plugin == nullptr)
            return output;

        juce::MidiBuffer midi;

        // 22127 frames at 512 give 43 full blocks and a final 111. Each block is a view into
        // `output` with no copy, so processing happens in place, and no MIDI is sent.
        for (int start = 0; start < output.getNumSamples(); start += blockSize)
        {
            const auto count = juce::jmin (blockSize, output.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, count);
            plugin->processBlock (block, midi);
        }

        return output;
    }
}

} // namespace morvelle
