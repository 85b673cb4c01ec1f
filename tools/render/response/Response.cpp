#include "Response.h"

#include "ParameterSettings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <stdexcept>

namespace morvelle
{

// How the response is measured.
//
// The excitation is a sine sweep, and the response at each frequency f is Y(f) / X(f): the
// spectra of the whole output (with its tail) and of the whole sweep, both summed exactly
// at f rather than read off the bins of an FFT. For a linear chain that ratio is its
// frequency response, exactly.
//
// A sweep rather than an impulse, because the colour's high-passes sit at 5 to 20 Hz and
// run in single precision: the long, tiny tail of an impulse response through them is
// rounded coherently and misses what a steady 20 Hz sine gets by up to 0.15 dB, while a
// sweep is at every moment a sine, as music is. What rounding is left is noise, strongest
// below 50 Hz and stronger the higher the rate (the poles sit closer to z = 1), so the sweep
// spends its time there: the time it takes per hertz falls as 1/f^2, half of it below 30 Hz.
// Against the model's own designs, over all pairs, it reads within 0.006 dB at 44.1 and
// 48 kHz, 0.02 dB at 88.2 and 96 kHz, 0.06 dB at 176.4 and 192 kHz, 0.15 dB at 352.8 kHz
// and 0.03 dB at 768 kHz (where the high-passes run in double), the larger figures all
// below 100 Hz; there, at 352.8 kHz, a steady sine through the plug-in itself already
// departs from the design by up to 0.06 dB.
//
// At a low level every stage of the chain is linear but one: console type 1's saturation
// has a slope of +2.5 dB for positive samples and about -1.9 dB for negative ones, i.e.
// y = a·x + b·|x| near zero. The |x| part makes only DC and even harmonics, so the level a
// listener hears for a sine is its fundamental, set by the mean slope a. The plug-in is
// therefore run twice from the same fresh start, on the sweep and on the sweep negated, and
// the halved difference of the two outputs (the odd part) is exactly the output through the
// slope a, whatever signs the filters give the signal on its way to the saturation: b·|x|
// is the same in both runs and cancels, as does anything the plug-in puts out for silence.
// For the symmetric types the odd part is simply the output. Stepped sines would give the
// same figure, but need a settled run of their own for each frequency.
namespace Response
{
    namespace
    {
        // After a prepare the plug-in's ramps start again from zero, taking floor(0.0002 x rate)
        // steps at one step per block (two for the channel pair). Twice that, with a margin,
        // settles them whatever the block size; the input is silent meanwhile, so the filters
        // hold nothing when the sweep starts.
        int settlingBlocks (double sampleRate) { return 2 * (int) std::ceil (0.0002 * sampleRate) + 16; }

        // Instantaneous frequency 1 / (1 / f1 - c t), from f1 up to half the rate at t = T.
        std::vector<float> sweep (double sampleRate)
        {
            const auto length = (size_t) std::ceil (sweepSeconds * sampleRate);
            const auto f1 = sweepStartFrequency;
            const auto c = (1.0 / f1 - 1.0 / (0.5 * sampleRate)) / sweepSeconds;
            std::vector<float> samples (length);

            for (size_t n = 0; n < length; ++n)
            {
                const auto t = (double) n / sampleRate;
                const auto phase = -juce::MathConstants<double>::twoPi / c * std::log (1.0 - c * f1 * t);
                samples[n] = measuringLevel * (float) std::sin (phase);
            }

            return samples;
        }

        // Both sides' output, from a fresh start, for `input` times `sign` on both inputs,
        // followed by the tail.
        juce::AudioBuffer<float> responseTo (juce::AudioPluginInstance& instance,
                                             double sampleRate,
                                             int blockSize,
                                             const std::vector<float>& input,
                                             float sign)
        {
            // A second prepare at the same rate and size is skipped by the host unless released first.
            instance.releaseResources();
            instance.prepareToPlay (sampleRate, blockSize);

            juce::MidiBuffer midi;
            juce::AudioBuffer<float> silence (2, blockSize);

            for (int i = 0; i < settlingBlocks (sampleRate); ++i)
            {
                silence.clear();
                instance.processBlock (silence, midi);
                midi.clear();
            }

            const auto length = (int) input.size() + (int) std::ceil (tailSeconds * sampleRate);
            juce::AudioBuffer<float> output (2, length);
            output.clear();

            for (int side = 0; side < 2; ++side)
                for (size_t n = 0; n < input.size(); ++n)
                    output.setSample (side, (int) n, sign * input[n]);

            for (int start = 0; start < length; start += blockSize)
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                                juce::jmin (blockSize, length - start));
                instance.processBlock (block, midi);
                midi.clear();
            }

            return output;
        }

        // The sums of x[n], left[n] and right[n] times e^(-i 2 pi f n / rate), over a rotating
        // phasor set afresh every few thousand steps so its rounding cannot build up. The input
        // is as long as the outputs or shorter (then zero beyond its end).
        std::array<std::complex<double>, 3> spectraAt (const std::vector<double>& input,
                                                       const std::array<std::vector<double>, 2>& output,
                                                       double frequency,
                                                       double sampleRate)
        {
            constexpr size_t reseedEvery = 4096;
            const auto omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
            const auto step = std::polar (1.0, -omega);
            const auto* x = input.data();
            const auto* left = output[0].data();
            const auto* right = output[1].data();
            const auto length = output[0].size(), inputLength = input.size();
            double xRe = 0.0, xIm = 0.0, leftRe = 0.0, leftIm = 0.0, rightRe = 0.0, rightIm = 0.0;

            for (size_t start = 0; start < length; start += reseedEvery)
            {
                const auto seed = std::polar (1.0, -omega * (double) start);
                double re = seed.real(), im = seed.imag();
                const auto end = std::min (length, start + reseedEvery);

                for (size_t n = start; n < end; ++n)
                {
                    if (n < inputLength)
                    {
                        xRe += x[n] * re;
                        xIm += x[n] * im;
                    }

                    leftRe += left[n] * re;
                    leftIm += left[n] * im;
                    rightRe += right[n] * re;
                    rightIm += right[n] * im;

                    const auto nextRe = re * step.real() - im * step.imag();
                    im = re * step.imag() + im * step.real();
                    re = nextRe;
                }
            }

            return { std::complex<double> (xRe, xIm), std::complex<double> (leftRe, leftIm),
                     std::complex<double> (rightRe, rightIm) };
        }

        // A muted side reads as -200 dB rather than minus infinity, which no table or plot can hold.
        double decibels (std::complex<double> gain) { return 20.0 * std::log10 (std::max (std::abs (gain), 1.0e-10)); }

        // "5 | 6" -> "pair_5_6"
        juce::String columnStemFor (const juce::String& pairText)
        {
            juce::StringArray numbers;
            numbers.addTokens (pairText.retainCharacters ("0123456789 "), " ", "");
            numbers.removeEmptyStrings();
            return numbers.isEmpty() ? juce::String ("pair") : "pair_" + numbers.joinIntoString ("_");
        }

        template <typename... Format>
        juce::String number (double value, Format... format)
        {
            char text[64];
            const auto result = std::to_chars (text, text + sizeof (text), value, format...);
            return juce::String (text, (size_t) (result.ptr - text));
        }

        // "20 Hz", "3.99 kHz", "20 kHz"
        juce::String hertz (double frequency)
        {
            if (frequency < 1000.0)
                return juce::String (juce::roundToInt (frequency)) + " Hz";

            auto text = juce::String (frequency / 1000.0, 2);

            while (text.endsWithChar ('0'))
                text = text.dropLastCharacters (1);

            return text.trimCharactersAtEnd (".") + " kHz";
        }

        juce::String signedDecibels (double value) { return (value > 0.0 ? "+" : "") + juce::String (value, 2); }

        juce::String span (const std::vector<double>& values)
        {
            if (values.empty())
                return "-";

            const auto [lowest, highest] = std::minmax_element (values.begin(), values.end());
            return signedDecibels (*lowest) + " to " + signedDecibels (*highest) + " dB";
        }
    }

    std::vector<double> frequencies (double sampleRate)
    {
        std::vector<double> result;
        const auto decades = std::log10 (highestFrequency / lowestFrequency);
        const auto count = juce::roundToInt (decades * pointsPerDecade);

        for (int i = 0; i <= count; ++i)
        {
            const auto frequency = lowestFrequency * std::pow (10.0, (double) i / pointsPerDecade);

            if (frequency >= 0.5 * sampleRate)
                break;

            result.push_back (frequency);
        }

        return result;
    }

    Curve measure (juce::AudioPluginInstance& instance,
                   double sampleRate,
                   int blockSize,
                   const std::vector<double>& frequencies)
    {
        if (instance.getTotalNumInputChannels() != 2 || instance.getTotalNumOutputChannels() != 2)
            throw std::logic_error ("a response is measured on a stereo instance");

        auto* noise = ParameterSettings::find (instance, "noise");

        if (noise == nullptr)
            throw std::logic_error ("the instance has no noise parameter");

        // The noise would otherwise differ between the two runs and sit in their difference.
        struct NoiseSilenced
        {
            juce::AudioProcessorParameter& parameter;
            const float asSet = parameter.getValue();
            ~NoiseSilenced() { parameter.setValueNotifyingHost (asSet); }
        } const silenced { *noise };

        ParameterSettings::apply (instance, { { "noise", "0" } });

        const auto input = sweep (sampleRate);
        const auto positive = responseTo (instance, sampleRate, blockSize, input, 1.0f);
        const auto negative = responseTo (instance, sampleRate, blockSize, input, -1.0f);

        const std::vector<double> x (input.begin(), input.end());
        std::array<std::vector<double>, 2> oddPart;

        for (int side = 0; side < 2; ++side)
        {
            auto& y = oddPart[(size_t) side];
            y.resize ((size_t) positive.getNumSamples());

            for (size_t n = 0; n < y.size(); ++n)
                y[n] = 0.5 * ((double) positive.getSample (side, (int) n) - (double) negative.getSample (side, (int) n));
        }

        Curve curve;
        curve.label = ParameterSettings::currentText (instance, "channel");
        curve.columnStem = columnStemFor (curve.label);

        for (const auto frequency : frequencies)
        {
            const auto [in, left, right] = spectraAt (x, oddPart, frequency, sampleRate);
            curve.leftDb.push_back (decibels (left / in));
            curve.rightDb.push_back (decibels (right / in));
        }

        return curve;
    }

    void writeCsv (const juce::File& file, const std::vector<double>& frequencies, const std::vector<Curve>& curves)
    {
        juce::String text ("frequency_hz");
        juce::StringArray stems;

        for (const auto& curve : curves)
        {
            if (curves.size() == 1)
            {
                text << ",left_db,right_db";
                continue;
            }

            // Two curves of one pair still get columns of their own.
            auto stem = curve.columnStem;

            for (int copy = 2; stems.contains (stem); ++copy)
                stem = curve.columnStem + "_" + juce::String (copy);

            stems.add (stem);
            text << "," << stem << "_left_db," << stem << "_right_db";
        }

        text << "\n";

        for (size_t i = 0; i < frequencies.size(); ++i)
        {
            text << number (frequencies[i], std::chars_format::general, 8);

            for (const auto& curve : curves)
                text << "," << number (curve.leftDb.at (i), std::chars_format::fixed, 6) << ","
                     << number (curve.rightDb.at (i), std::chars_format::fixed, 6);

            text << "\n";
        }

        juce::FileOutputStream stream (file);

        // The stream appends to an existing file.
        if (! stream.openedOk() || ! stream.setPosition (0) || stream.truncate().failed() || ! stream.writeText (text, false, false, "\n"))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString() + ": "
                                      + stream.getStatus().getErrorMessage().toStdString());

        stream.flush();

        if (stream.getStatus().failed())
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString() + ": "
                                      + stream.getStatus().getErrorMessage().toStdString());
    }

    juce::String describeSettings (juce::AudioPluginInstance& instance)
    {
        return "pair " + ParameterSettings::currentText (instance, "channel") + ", type "
               + ParameterSettings::currentText (instance, "type") + ", drive "
               + ParameterSettings::currentText (instance, "drive") + " dB";
    }

    juce::String describeConditions (juce::AudioPluginInstance& instance, double sampleRate, bool alignedMix)
    {
        return "output " + ParameterSettings::currentText (instance, "output") + " dB, mix "
               + ParameterSettings::currentText (instance, "mix") + (alignedMix ? " % (aligned)" : " %")
               + ", oversampling "
               + ParameterSettings::currentText (instance, "oversample") + "; measured at "
               + juce::String (juce::roundToInt (sampleRate)) + " Hz with "
               + juce::String (juce::roundToInt (juce::Decibels::gainToDecibels (measuringLevel))) + " dBFS sweeps, noise 0";
    }

    juce::String describeCurve (const std::vector<double>& frequencies, const Curve& curve, double sampleRate)
    {
        if (frequencies.empty())
            return "no frequencies";

        auto text = hertz (frequencies.front()) + " to " + hertz (frequencies.back()) + " ("
                    + juce::String ((int) frequencies.size()) + " points";

        if (frequencies.back() < highestFrequency)
            text << ", stopping below half the rate of " << juce::roundToInt (sampleRate) << " Hz";

        return text + "); left " + span (curve.leftDb) + ", right " + span (curve.rightDb);
    }
}

} // namespace morvelle
