// Writes the stems of the cross-architecture null test: short stereo sounds whose tails decay
// exponentially through the smallest normal floats, the subnormals and on to exact zeros, where
// processors that flush or round tiny values differently part ways first.
// Usage: morvelle_tail_stems FOLDER      (writes tail1.wav ... tail4.wav, 48 kHz 32-bit float)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr double seconds = 2.5;

// One stereo sample pair a time step: the sound at time t, before its decay.
using Sound = std::function<std::pair<double, double> (double t)>;

void putLittleEndian (std::ofstream& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put ((char) ((value >> (8 * i)) & 0xff));
}

bool writeStereoFloatWav (const std::filesystem::path& path, const std::vector<float>& interleaved)
{
    std::ofstream out (path, std::ios::binary);
    const auto dataBytes = (std::uint32_t) (interleaved.size() * sizeof (float));
    out.write ("RIFF", 4);
    putLittleEndian (out, 36 + dataBytes, 4);
    out.write ("WAVEfmt ", 8);
    putLittleEndian (out, 16, 4);
    putLittleEndian (out, 3, 2); // IEEE float
    putLittleEndian (out, 2, 2);
    putLittleEndian (out, sampleRate, 4);
    putLittleEndian (out, sampleRate * 2 * 4, 4);
    putLittleEndian (out, 2 * 4, 2);
    putLittleEndian (out, 32, 2);
    out.write ("data", 4);
    putLittleEndian (out, dataBytes, 4);

    for (const auto sample : interleaved)
    {
        std::uint32_t bits;
        static_assert (sizeof (bits) == sizeof (sample));
        std::memcpy (&bits, &sample, sizeof (bits));
        putLittleEndian (out, bits, 4);
    }

    return (bool) out;
}

// The sound times exp (-rate t), after `hold` seconds at full level. At the rates used the
// level falls below the smallest subnormal float (about 1.4e-45) well before the end.
std::vector<float> decaying (const Sound& sound, double hold, double ratePerSecond)
{
    const auto length = (int) (seconds * sampleRate);
    std::vector<float> interleaved ((size_t) length * 2);

    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) i / sampleRate;
        const auto level = t < hold ? 1.0 : std::exp (-ratePerSecond * (t - hold));
        const auto [left, right] = sound (t);
        interleaved[(size_t) i * 2] = (float) (left * level);
        interleaved[(size_t) i * 2 + 1] = (float) (right * level);
    }

    return interleaved;
}

double sine (double frequency, double t) { return std::sin (2.0 * std::numbers::pi * frequency * t); }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }

    const std::filesystem::path folder (argv[1]);
    std::filesystem::create_directories (folder);

    // A fixed generator, so every run writes the same noise.
    std::uint32_t seed = 0x2545f491u;
    auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / (double) (1u << 23) - 1.0;
    };

    const std::vector<std::vector<float>> stems {
        // a low chord, the sides a fifth apart
        decaying ([] (double t) { return std::pair { 0.5 * sine (110.0, t), 0.5 * sine (165.0, t) }; }, 0.3, 60.0),
        // bright noise, the sides decaying at the same rate from different sounds
        decaying ([&] (double) { return std::pair { 0.7 * noise(), 0.7 * noise() }; }, 0.1, 75.0),
        // a falling sweep, loud enough to saturate
        decaying ([] (double t) { const auto x = sine (2000.0 * std::exp (-3.0 * t), t); return std::pair { 1.5 * x, -1.5 * x }; },
                  0.2, 55.0),
        // a quiet high tone, only in the left side: the right is silent from the start
        decaying ([] (double t) { return std::pair { 0.05 * sine (9000.0, t), 0.0 }; }, 0.0, 50.0),
    };

    for (size_t i = 0; i < stems.size(); ++i)
    {
        const auto path = folder / ("tail" + std::to_string (i + 1) + ".wav");
        if (! writeStereoFloatWav (path, stems[i]))
        {
            std::fprintf (stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }

    return 0;
}
