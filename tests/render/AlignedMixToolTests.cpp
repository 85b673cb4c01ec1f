// morvelle-render --aligned-mix as a user runs it: the blend of a half-wet mix, measured
// with --response, against the same settings with no oversampling.
#include "ResponseTable.h"
#include "ToolRun.h"

#include <cstdio>
#include <string>
#include <vector>

namespace morvelle
{

using namespace RenderToolSupport;

namespace
{
    // The deepest deviation of `measured` from `reference` in dB, and where, up to `highest` Hz.
    struct Deviation
    {
        double db = 0.0, frequency = 0.0;
    };

    Deviation deepest (const Table& measured, const Table& reference, double highest)
    {
        Deviation worst;
        EXPECT_EQ (measured.frequencies, reference.frequencies);

        for (size_t i = 0; i < measured.frequencies.size() && measured.frequencies[i] <= highest; ++i)
            for (const auto& [m, r] : { std::pair { measured.leftDb[i], reference.leftDb[i] }, std::pair { measured.rightDb[i], reference.rightDb[i] } })
                if (std::abs (m - r) > std::abs (worst.db))
                    worst = { m - r, measured.frequencies[i] };

        return worst;
    }
}

// Half wet, pair 1 | 2, type S, no drive: with the aligned mix on, the blend at every factor
// and rate stays within 0.2 dB of the one with no oversampling, up to 20 kHz or 0.42 x rate;
// without it, the oversampler's delay combs the blend by more than 3 dB (by 15 dB in
// most cases; at 192 kHz the 2x comb's first notch lies above 20 kHz).
TEST_F (RenderTool, AlignedMixAtHalfWetFollowsTheBlendWithoutOversampling)
{
    const char* const factors[] = { "2x", "4x", "8x", "16x" };

    // Under an emulator (the arm64 run) a sweep takes seconds, so only 48 kHz is measured
    // there; the cross-architecture null test holds those builds to the same bytes.
    const auto emulated = juce::String (MORVELLE_RENDER_TOOL_EMULATOR).isNotEmpty();
    const auto rates = emulated ? std::vector { 48000 } : std::vector { 44100, 48000, 96000, 192000 };

    for (const int rate : rates)
    {
        const auto measure = [&] (const juce::String& oversample, bool aligned)
        {
            const auto csv = file (juce::String (rate) + "-" + oversample + (aligned ? "-aligned" : "") + ".csv");
            juce::StringArray arguments { "--response", csv.getFileName(), "--rate", juce::String (rate), "--set", "channel=1 | 2",
                                          "--set", "type=S", "--set", "drive=0", "--set", "mix=50", "--set", "noise=0",
                                          "--set", "oversample=" + oversample };
            if (aligned)
                arguments.add ("--aligned-mix");

            const auto result = run (arguments);
            EXPECT_EQ (result.exitCode, 0) << result.err;
            return readTable (csv);
        };

        const auto highest = std::min (20000.0, 0.42 * rate);
        const auto withoutOversampling = measure ("OFF", false);
        ASSERT_GE (withoutOversampling.frequencies.size(), 200u);

        for (const auto* factor : factors)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + factor);
            const auto aligned = deepest (measure (factor, true), withoutOversampling, highest);
            const auto combed = deepest (measure (factor, false), withoutOversampling, highest);
            EXPECT_LE (std::abs (aligned.db), 0.2) << "at " << aligned.frequency << " Hz";
            EXPECT_LT (combed.db, -3.0);
            std::printf ("  %6d Hz %3s: deepest deviation from OFF %+7.2f dB at %5.0f Hz unaligned, %+6.3f dB at %5.0f Hz aligned\n", rate,
                         factor, combed.db, combed.frequency, aligned.db, aligned.frequency);
        }
    }
}

// The tool reaches the plug-in only as a host does, so the option goes through the state:
// a render with it differs from one without, its saved state carries it, and that state
// alone renders the same bytes again.
TEST_F (RenderTool, AlignedMixGoesThroughTheStateAndIsSavedWithIt)
{
    const juce::StringArray settings { "--set", "oversample=16x", "--set", "mix=50", "--set", "noise=0" };
    const auto render = [&] (const juce::String& output, const juce::StringArray& more)
    {
        auto arguments = settings;
        arguments.addArray (more);
        arguments.addArray ({ "--demo", output });
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.err;
    };

    render ("aligned.wav", { "--aligned-mix", "--save-state", "aligned.state" });
    render ("plain.wav", {});
    render ("restored.wav", { "--state", "aligned.state" });

    juce::MemoryBlock state;
    ASSERT_TRUE (file ("aligned.state").loadFileAsData (state));
    EXPECT_NE (std::string (static_cast<const char*> (state.getData()), state.getSize()).find ("<PARAMETERS alignedMix=\"1\">"), std::string::npos);
    EXPECT_FALSE (file ("aligned.wav").hasIdenticalContentTo (file ("plain.wav")));
    EXPECT_TRUE (file ("aligned.wav").hasIdenticalContentTo (file ("restored.wav")));

    EXPECT_TRUE (run ({ "--help" }).out.contains ("--aligned-mix"));
    expectRefused (folder, { "--aligned-mix=1", "--demo", "x.wav" }, { "--aligned-mix takes no value" });
}

} // namespace morvelle
