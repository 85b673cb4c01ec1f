/*
 * Builds the demo buffer: create() lays out two bars at 96 bpm of strummed plucked chords over an
 * eighth-note drum pattern. Each voice is written by a helper that hands a per-sample lambda to
 * addAt, which mixes it into both channels with a constant-power pan. One seeded juce::Random is
 * shared by every noisy voice in call order, so the samples repeat from run to run only while that
 * order stays the same. The buffer is then faded at its end and scaled so its peak sits at 0.5.
 */
#include "DemoSignal.h"

#include <cmath>

namespace morvelle
{

namespace DemoSignal
{
    namespace
    {
        constexpr double tempo = 96.0;
        // Seconds per beat: 60 / 96 = 0.625 s, so a bar of four beats lasts 2.5 s.
        constexpr double beat = 60.0 / tempo;
        constexpr int bars = 2;
        // Seconds added after the last bar so the final chord can ring; the buffer holds 2 × 4 ×
        // 0.625 + 1.5 = 6.5 s, which is 312000 samples at 48 kHz.
        constexpr double tail = 1.5;
        const double twoPi = juce::MathConstants<double>::twoPi;

        // Rounds to the nearest sample, so 0.625 s gives 30000.
        int sampleAt (double seconds) { return (int) std::lround (seconds * sampleRate); }

        // Equal-tempered pitch with note 69 at 440 Hz; note 45, the lowest of the first chord,
        // gives 110 Hz.
        double frequencyOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

        // Adds `signal` (called with the time since the onset) from `start` on, panned
        // between left (-1) and right (+1).
        template <typename Signal>
        void addAt (juce::AudioBuffer<float>& buffer, double start, double length, float pan, Signal&& signal)
        {
            const auto first = sampleAt (start);
            // The end is clamped to the buffer, so a voice running past the last sample is cut off
            // there, and a start beyond the buffer writes nothing.
            const auto last = juce::jmin (buffer.getNumSamples(), first + sampleAt (length));
            // Constant-power pan: the angle runs from 0 at pan -1 (left 1, right 0) to π/2 at +1,
            // and pan 0 gives 0.707 on both sides.
            const auto leftGain = (float) std::cos ((pan + 1.0) * juce::MathConstants<double>::pi / 4.0);
            const auto rightGain = (float) std::sin ((pan + 1.0) * juce::MathConstants<double>::pi / 4.0);

            for (int i = first; i < last; ++i)
            {
                // Time is measured from the onset sample, so the lambda sees 0 at the first sample
                // it writes.
                const auto value = (float) signal ((i - first) / sampleRate);
                // Adds rather than sets, so overlapping voices mix; create() must clear the buffer
                // first.
                buffer.addSample (0, i, value * leftGain);
                buffer.addSample (1, i, value * rightGain);
            }
        }

        // A plucked string: a burst of soft noise circulating in a damped delay line.
        void pluck (juce::AudioBuffer<float>& buffer, juce::Random& random, double start, int midiNote, float pan,
                    float level)
        {
            // The delay line length sets the pitch: 48000 / 110 = 436.4 rounds to 436 samples for
            // note 45. The floor of 2 keeps the line at least two samples long.
            const auto period = juce::jmax (2, (int) std::lround (sampleRate / frequencyOf (midiNote)));
            std::vector<double> line ((size_t) period);
            double smoothed = 0.0;

            for (auto& sample : line)
            {
                // A one-pole low-pass over white noise, each sample moving halfway towards a new
                // random value, which softens the initial burst.
                smoothed += 0.5 * (random.nextDouble() * 2.0 - 1.0 - smoothed);
                sample = smoothed;
            }

            size_t position = 0;
            double previous = 0.0;

            // Each pluck is given 3 s; the last upstroke starts near 3.75 s, so addAt cuts it at
            // the 6.5 s end of the buffer.
            addAt (buffer, start, 3.0, pan,
                   [&] (double time)
                   {
                       const auto current = line[position];
                       // Each pass averages a sample with the one before it and scales by just
                       // under one half, so the loop darkens and loses energy on every trip round
                       // the line.
                       line[position] = 0.4985 * (current + previous);
                       previous = current;
                       position = (position + 1) % line.size();
                       // The extra envelope, e^(-0.8 t), shortens the ring beyond what the
                       // feedback alone does.
                       return level * current * std::exp (-time * 0.8);
                   });
        }

        void kick (juce::AudioBuffer<float>& buffer, double start)
        {
            double phase = 0.0;
            addAt (buffer, start, 0.5, 0.0f,
                   [&] (double time)
                   {
                       // The pitch glides from 120 Hz at the onset towards 45 Hz; the phase is
                       // accumulated sample by sample so the sweep stays continuous.
                       phase += twoPi * (45.0 + 75.0 * std::exp (-time * 30.0)) / sampleRate;
                       return 0.9 * std::sin (phase) * std::exp (-time * 7.0);
                   });
        }

        void snare (juce::AudioBuffer<float>& buffer, juce::Random& random, double start)
        {
            double previous = 0.0;
            addAt (buffer, start, 0.3, -0.1f,
                   [&] (double time)
                   {
                       const auto noise = random.nextDouble() * 2.0 - 1.0;
                       const auto bright = noise - previous; // tilted towards the highs
                       previous = noise;
                       // Noise decaying at e^(-18 t) plus a 185 Hz sine that dies faster, at
                       // e^(-30 t).
                       return 0.25 * bright * std::exp (-time * 18.0) + 0.3 * std::sin (twoPi * 185.0 * time) * std::exp (-time * 30.0);
                   });
        }

        void hiHat (juce::AudioBuffer<float>& buffer, juce::Random& random, double start, float level)
        {
            double previous = 0.0;
            addAt (buffer, start, 0.08, 0.35f,
                   [&] (double time)
                   {
                       const auto noise = random.nextDouble() * 2.0 - 1.0;
                       // The first difference of the noise, as in snare, and a decay of e^(-60 t)
                       // keep it a short, bright tick.
                       const auto bright = noise - previous;
                       previous = noise;
                       return level * bright * std::exp (-time * 60.0);
                   });
        }
    }

    juce::AudioBuffer<float> create()
    {
        juce::AudioBuffer<float> buffer (2, sampleAt (bars * 4 * beat + tail));
        buffer.clear();
        // A fixed seed gives the same noise on every run; every draw below depends on the order of
        // the calls that share this generator.
        juce::Random random (0x4d6f7276);

        // A minor 9 and F major 7, strummed down on the one and up on the three.
        const std::vector<std::vector<int>> chords { { 45, 52, 55, 59, 60, 64 }, { 41, 48, 52, 57, 60, 64 } };

        for (int bar = 0; bar < bars; ++bar)
        {
            const auto barStart = bar * 4 * beat;
            // Chords are picked by bar index, so bars must not exceed the number of chords listed.
            const auto& chord = chords[(size_t) bar];

            for (int strum = 0; strum < 2; ++strum)
            {
                // Strums fall on beats one and three, 0 and 1.25 s into each bar.
                const auto strumStart = barStart + strum * 2 * beat;
                const auto level = strum == 0 ? 0.22f : 0.16f;

                for (size_t string = 0; string < chord.size(); ++string)
                {
                    // The downstroke plays string 0 first and the upstroke the last string first;
                    // each next string follows 14 ms later, spreading six strings over 70 ms.
                    const auto order = strum == 0 ? string : chord.size() - 1 - string;
                    // Strings are spread from -0.6 to +0.6 across the chord, so six strings sit
                    // 0.24 apart.
                    const auto pan = -0.6f + 1.2f * (float) string / (float) (chord.size() - 1);
                    pluck (buffer, random, strumStart + 0.014 * (double) order, chord[string], pan, level);
                }
            }

            for (int step = 0; step < 8; ++step)
            {
                // Eighth notes, 0.3125 s apart.
                const auto time = barStart + step * beat / 2.0;

                // Kick on step 0 and on step 5, the offbeat after beat three; snare on steps 2 and
                // 6, beats two and four.
                if (step == 0 || step == 5)
                    kick (buffer, time);
                if (step == 2 || step == 6)
                    snare (buffer, random, time);

                // Every eighth gets a hi-hat, louder on the even steps that fall on the beat.
                hiHat (buffer, random, time, step % 2 == 0 ? 0.12f : 0.07f);
            }
        }

        // The last chord rings out into a short fade.
        const auto fadeLength = sampleAt (0.5);
        // The last 0.5 s, 24000 samples, ramps from full gain to silence.
        buffer.applyGainRamp (buffer.getNumSamples() - fadeLength, fadeLength, 1.0f, 0.0f);

        const auto peak = buffer.getMagnitude (0, buffer.getNumSamples());

        // Scales the peak to 0.5, about -6 dBFS; the check skips the division for a silent buffer.
        if (peak > 0.0f)
            buffer.applyGain (0.5f / peak);

        return buffer;
    }
}

} // namespace morvelle
